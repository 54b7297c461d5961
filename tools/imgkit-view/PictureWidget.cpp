// Drawing of the picture area (see PictureWidget.h).
#include "PictureWidget.h"

#include <QPainter>

PictureWidget::PictureWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("picture"));
    setMinimumSize(64, 64);
    // Qt fills the widget with the palette's Window colour before paintEvent, which therefore
    // draws only the picture or the text, the latter in WindowText.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(48, 48, 48));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    setPalette(p);
}

void PictureWidget::setPicture(const QImage& picture)
{
    picture_ = picture;
    // paintEvent compares only sizes, so without this reset a new picture with the same target
    // size would be drawn from the old scaled copy.
    fitted_ = QImage();
    message_.clear();
    update();
}

void PictureWidget::setMessage(const QString& text)
{
    picture_ = QImage();
    fitted_ = QImage();
    message_ = text;
    update();
}

QRect PictureWidget::pictureRect() const
{
    if (picture_.isNull())
        return QRect();
    // A 4000 x 3000 picture in an 800 x 800 widget becomes 800 x 600 at (0, 100); a smaller one
    // keeps its size.
    QSize shown = picture_.size();
    if (shown.width() > width() || shown.height() > height())
        shown.scale(size(), Qt::KeepAspectRatio);
    // A very thin picture can round to nothing: 10000 x 1 fitted to a width of 500 gets height 0.
    shown = shown.expandedTo(QSize(1, 1));
    return QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

void PictureWidget::resizeEvent(QResizeEvent* event)
{
    fitted_ = QImage();
    QWidget::resizeEvent(event);
}

void PictureWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!picture_.isNull()) {
        const QRect target = pictureRect();
        if (target.size() == picture_.size()) {
            painter.drawImage(target.topLeft(), picture_);
        } else {
            // The target already has the right aspect, so it is filled exactly; later paints at
            // this size reuse the copy.
            if (fitted_.size() != target.size())
                fitted_ = picture_.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            painter.drawImage(target.topLeft(), fitted_);
        }
        return;
    }
    if (!message_.isEmpty())
        painter.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, message_);
}
