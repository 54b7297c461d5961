// The window of imgkit-view, the reference for hosting the codec: one codec object of the
// exported host interface (CreatePhotoCodecHost), bound to one file at a time.
//
//   Right, Down, Page Down      next frame or page (a key pauses an animation)
//   Left, Up, Page Up           previous frame or page
//   Home, End                   first, last frame
//   Space                       play or pause an animation
//   N, P                        next, previous file (of the folder, or of the command line
//                               when it named several files)
//   Q, Escape                   close
//
// The picture is fitted to the window; the side panel shows the camera metadata; a file that
// cannot be opened is said in the window, in place of the picture.
#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

class ImgkitHostInterface;
class PictureWidget;
class QLabel;
class QTreeWidget;

class ViewerWindow : public QWidget {
    Q_OBJECT
public:
    explicit ViewerWindow(const QStringList& files, QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // Opens a file; false (and the reason in the window) when it cannot be shown.
    bool openFile(const QString& path);
    void showFrame(int index);
    void nextFile(int step);
    void setPlaying(bool on);

    QString currentFile() const { return current_; }
    int currentFrame() const { return frame_; }
    int frameCount() const { return frames_; }
    bool playing() const { return timer_.isActive(); }
    PictureWidget* pictureWidget() const { return picture_; }
    QTreeWidget* metadataPanel() const { return panel_; }
    QString statusText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // 1100 x 720, or less so that the whole window is on a smaller screen's available area.
    void fitToScreen();
    void advance();
    void fillPanel();
    void updateStatus();
    QStringList siblings() const;

    ImgkitHostInterface* codec_ = nullptr;
    PictureWidget* picture_ = nullptr;
    QTreeWidget* panel_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer timer_;
    QStringList files_; // the command line's files, when it named more than one
    QString current_;
    int frame_ = 0;
    int frames_ = 0;
};
