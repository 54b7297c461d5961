// The viewer window (see ViewerWindow.h).
#include "ViewerWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "PictureWidget.h"
// Only what libimgkit.so exports.
#include "codec/ImgkitHostInterface.h"

namespace {

// Suffixes of the files the next-file keys step through (the formats the codec reads).
const char* const kSuffixes[] = {"jpg", "jpeg", "jpe", "jfif", "tbi", "png", "gif", "tif", "tiff", "bmp",
                                 "dib", "ico", "psd", "psb", "tga", "svg", "svgz", "xbm", "xpm", "wdp",
                                 "crw", "cr2", "cr3", "arw", "nef", "raf", "dng", "pef", "orf", "mrw",
                                 "x3f", "rw2", "webp", "wmf", "emf", "xmind", "pcx", "ppm", "pbm", "pgm",
                                 "ras", "wbmp", "wap", "wbm", "heic", "heif"};

// The metadata reader's "not stated" values.
bool stated16(quint16 v) { return v != 0xFFFF && v != 0; }
// Exact comparison works here because -1 and 0 have exact float values. Zero counts as not stated
// too, so the panel gets no row such as "f/0".
bool statedReal(float v) { return v != -1.0f && v != 0.0f; }

// File names in the order a person reads them: runs of digits by their value ("a2" before
// "a10"), the rest without regard to case.
bool naturalLess(const QString& a, const QString& b)
{
    // i and j move through the two names separately, since equal numbers can differ in length:
    // "a01" and "a1" both pass their digit run, then go on from different positions.
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            int ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Compare the runs by value: without leading zeros, the longer is larger.
            QStringRef ra = a.midRef(i, ei - i), rb = b.midRef(j, ej - j);
            // One digit is kept, so "000" becomes "0" and still compares as a number.
            while (ra.size() > 1 && ra.startsWith(QLatin1Char('0')))
                ra = ra.mid(1);
            while (rb.size() > 1 && rb.startsWith(QLatin1Char('0')))
                rb = rb.mid(1);
            if (ra.size() != rb.size())
                return ra.size() < rb.size();
            // The runs are equally long here, so comparing them as text gives the order of their
            // values: "12" before "15".
            if (const int c = ra.compare(rb))
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // One name has run out. The one with less left comes first, so "a" sorts before "a1".
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    // Names that differ only in case or leading zeros get here ("A1", "a01"). The plain comparison
    // gives them a fixed order, and equal names yield false, as std::sort requires of its
    // predicate.
    return a < b;
}

// The window's size on a screen with room for it.
constexpr QSize kPreferredSize(1100, 720);
// What the window manager's frame (title bar, borders) may take around the window.
constexpr QSize kFrameAllowance(16, 48);

QString exposure(float seconds)
{
    // Short times read as fractions: 0.008 gives "1/125 s". From half a second up the number
    // itself is shown, as in "1.3 s".
    if (seconds > 0 && seconds < 0.5f)
        return QStringLiteral("1/%1 s").arg(qRound(1.0 / double(seconds)));
    return QStringLiteral("%1 s").arg(double(seconds), 0, 'g', 4);
}

} // namespace

ViewerWindow::ViewerWindow(const QStringList& files, QWidget* parent)
    : QWidget(parent)
    , codec_(CreatePhotoCodecHost(2))
{
    setWindowTitle(QStringLiteral("imgkit-view"));
    picture_ = new PictureWidget(this);
    panel_ = new QTreeWidget(this);
    panel_->setObjectName(QStringLiteral("metadata"));
    panel_->setColumnCount(2);
    panel_->setHeaderLabels({tr("Property"), tr("Value")});
    panel_->setRootIsDecorated(false);
    panel_->setFocusPolicy(Qt::NoFocus); // the window's keys page frames, not the panel's rows
    panel_->setFixedWidth(280);
    panel_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    // A long status (a deep path, a long reason) is cut at the window's edge rather than
    // making the window wider than the screen.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(picture_, 1);
    row->addWidget(panel_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->addLayout(row, 1);
    column->addWidget(status_);
    setFocusPolicy(Qt::StrongFocus);
    // Needs the finished layout, because the size is held to minimumSizeHint().
    fitToScreen();

    // Single shot because each frame can have its own delay; advance() starts the timer again
    // after every step.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer); // frame delays are tens of milliseconds
    connect(&timer_, &QTimer::timeout, this, &ViewerWindow::advance);

    // A single file leaves files_ empty, which makes siblings() list its folder instead. The paths
    // are made absolute so that nextFile() can find current_, also absolute, among them.
    if (files.size() > 1)
        for (const QString& f : files)
            files_ << QFileInfo(f).absoluteFilePath();
    if (!files.isEmpty())
        openFile(files.first());
}

ViewerWindow::~ViewerWindow()
{
    // Stopped first, so that no advance() can call a codec that has been released.
    timer_.stop();
    ReleasePhotoCodec(codec_);
}

bool ViewerWindow::openFile(const QString& path)
{
    // The timer still runs on the previous file's delays and must not step the new one. The path
    // and counters are also set before any check, so after a failure the N and P keys continue
    // from the file that failed.
    timer_.stop();
    current_ = QFileInfo(path).absoluteFilePath();
    frame_ = 0;
    frames_ = 0;
    setWindowTitle(QStringLiteral("%1 - imgkit-view").arg(QFileInfo(path).fileName()));
    QString problem;
    // The order matters: the later branches use codec_, and frames_ gets its value only inside the
    // last condition, after a successful load.
    if (!codec_)
        problem = tr("the codec is not available");
    else if (!QFileInfo(current_).isFile())
        problem = tr("no such file");
    else if (!codec_->load(reinterpret_cast<const char16_t*>(current_.utf16())))
        problem = tr("it cannot be opened");
    else if ((frames_ = codec_->frameCount()) <= 0 || codec_->image().isNull())
        problem = codec_->failureReason().isEmpty() ? tr("it cannot be decoded") : codec_->failureReason();
    if (!problem.isEmpty()) {
        // The count may be positive although the first image is null. Zero makes showFrame() and
        // setPlaying() refuse to act and leaves just the file name in the status line.
        frames_ = 0;
        picture_->setMessage(tr("Cannot open %1:\n%2").arg(QFileInfo(path).fileName(), problem));
        panel_->clear();
        updateStatus();
        return false;
    }
    // fillPanel() reads frames_, and setPlaying() takes the delay of frame_, so both follow the
    // load and playing starts last. A file with several pages that is not animated stays on its
    // first page.
    fillPanel();
    showFrame(0);
    if (frames_ > 1 && codec_->isAnimated())
        setPlaying(true);
    return true;
}

void ViewerWindow::showFrame(int index)
{
    // The key handler relies on this check: with no file shown, End asks for frame -1, and so does
    // Right through qMin(1, -1).
    if (frames_ <= 0 || index < 0 || index >= frames_)
        return;
    const QImage shown = codec_->frame(index);
    if (shown.isNull()) {
        picture_->setMessage(tr("Cannot show frame %1:\n%2").arg(index + 1).arg(codec_->failureReason()));
    } else {
        picture_->setPicture(shown);
    }
    // Moves on even when the frame could not be shown; otherwise the keys and the animation would
    // stay stuck in front of a bad frame.
    frame_ = index;
    updateStatus();
}

void ViewerWindow::setPlaying(bool on)
{
    if (!on || frames_ <= 1) {
        timer_.stop();
    } else {
        // The lower limit of 10 ms keeps a delay of 0 from firing the timer without pause.
        timer_.start(qMax(10, codec_->frameDelay(frame_)));
    }
    updateStatus();
}

void ViewerWindow::advance()
{
    if (frames_ <= 1)
        return;
    // Wraps to the first frame after the last: with 5 frames, index 4 is followed by 0.
    // showFrame() updates frame_, so the delay below is that of the frame now shown.
    showFrame((frame_ + 1) % frames_);
    timer_.start(qMax(10, codec_->frameDelay(frame_)));
}

QStringList ViewerWindow::siblings() const
{
    if (!files_.isEmpty())
        return files_;
    const QFileInfo info(current_);
    QStringList filters;
    for (const char* s : kSuffixes)
        filters << QStringLiteral("*.") + QLatin1String(s);
    // Name filters ignore case unless QDir::CaseSensitive is given, so "*.jpg" also finds
    // "IMG.JPG".
    QStringList names = info.dir().entryList(filters, QDir::Files | QDir::Readable);
    std::sort(names.begin(), names.end(), naturalLess);
    QStringList paths;
    for (const QString& n : names)
        paths << info.dir().absoluteFilePath(n);
    if (!paths.contains(current_)) // a file of another suffix keeps its place by name
        paths << current_;
    return paths;
}

void ViewerWindow::nextFile(int step)
{
    // The folder is read again on each call, so files added or removed meanwhile are taken into
    // account.
    const QStringList list = siblings();
    if (list.isEmpty())
        return;
    const int at = list.indexOf(current_);
    // Adding the size before the second remainder handles steps below zero, as % keeps the sign in
    // C++: from the first of 5 files, -1 gives (-1 + 5) % 5 = 4, the last. A current file that is
    // not in the list leads to the first entry.
    const int next = ((at < 0 ? 0 : at + step) % list.size() + list.size()) % list.size();
    openFile(list[next]);
}

void ViewerWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        // Paused before the step, so the timer cannot move on from the frame the user chose.
        setPlaying(false);
        showFrame(qMin(frame_ + 1, frames_ - 1));
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        setPlaying(false);
        showFrame(qMax(frame_ - 1, 0));
        break;
    case Qt::Key_Home:
        setPlaying(false);
        showFrame(0);
        break;
    case Qt::Key_End:
        setPlaying(false);
        showFrame(frames_ - 1);
        break;
    case Qt::Key_Space:
        setPlaying(!playing());
        break;
    case Qt::Key_N:
        nextFile(1);
        break;
    case Qt::Key_P:
        nextFile(-1);
        break;
    case Qt::Key_Q:
    case Qt::Key_Escape:
        close();
        break;
    default:
        // The base class ignores keys it does not handle, which lets them travel on to a parent
        // widget.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ViewerWindow::fillPanel()
{
    panel_->clear();
    auto add = [this](const QString& name, const QString& value) {
        // Empty values add no row, so the text fields below need no check of their own.
        if (!value.isEmpty())
            panel_->addTopLevelItem(new QTreeWidgetItem(QStringList{name, value}));
    };
    const QSize size = codec_->size(0);
    add(tr("File"), QFileInfo(current_).fileName());
    add(tr("Format"), codec_->formatName());
    add(tr("Size"), QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()));
    if (frames_ > 1)
        add(codec_->isAnimated() ? tr("Frames") : tr("Pages"), QString::number(frames_));
    if (codec_->downscaled())
        add(tr("Shown"), tr("at screen size"));
    ImgkitCameraMetadata m;
    // Without camera metadata the rows added so far remain.
    if (codec_->cameraMetadata(&m, nullptr) != 0)
        return;
    add(tr("Make"), m.make.trimmed());
    add(tr("Model"), m.model.trimmed());
    add(tr("Lens"), m.lensModel.trimmed());
    add(tr("Date taken"), m.dateTime);
    if (statedReal(m.exposureTime))
        add(tr("Exposure time"), exposure(m.exposureTime));
    if (statedReal(m.aperture))
        add(tr("F-number"), QStringLiteral("f/%1").arg(double(m.aperture), 0, 'g', 3));
    if (stated16(m.isoSpeed))
        add(tr("ISO"), QString::number(m.isoSpeed));
    if (statedReal(m.focalLength))
        add(tr("Focal length"), QStringLiteral("%1 mm").arg(double(m.focalLength), 0, 'g', 4));
    // Not tested with stated16(), because 0 is a real answer here: the flash did not fire. Only
    // the lowest bit says whether it fired, so 0x19 reads as fired and 0x10 as not.
    if (m.flash != 0xFFFF)
        add(tr("Flash"), (m.flash & 1) ? tr("fired") : tr("did not fire"));
    if (m.orientation >= 1 && m.orientation <= 8)
        add(tr("Orientation"), QString::number(m.orientation));
}

void ViewerWindow::updateStatus()
{
    status_->setText(statusText());
}

QString ViewerWindow::statusText() const
{
    if (frames_ <= 0)
        return QFileInfo(current_).fileName();
    QString text = QStringLiteral("%1    %2 / %3").arg(QFileInfo(current_).fileName()).arg(frame_ + 1).arg(frames_);
    if (playing())
        text += tr("    playing");
    return text;
}

void ViewerWindow::fitToScreen()
{
    QScreen* where = screen();
    if (!where) {
        resize(kPreferredSize);
        return;
    }
    // The whole window, its frame, the panel and the status line, on the screen's available
    // area (without panels and docks), and placed in it.
    const QRect available = where->availableGeometry();
    // The minimum is applied last and wins on a very small screen. An available area of 1024 x 768
    // gives 1008 x 720.
    const QSize size = kPreferredSize.boundedTo(available.size() - kFrameAllowance).expandedTo(minimumSizeHint());
    resize(size);
    const QSize frame = size + kFrameAllowance;
    // move() places the frame's corner, so the frame is what gets centred: on 1920 x 1080 the
    // offsets are 402 and 156. The lower bound of 0 keeps the title bar on the screen when the
    // window is larger than the area.
    move(available.x() + std::max(0, (available.width() - frame.width()) / 2),
         available.y() + std::max(0, (available.height() - frame.height()) / 2));
}
