// The picture area of imgkit-view: one picture drawn fitted to the widget (scaled down, never
// up, aspect kept, centred), or a message in its place.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class PictureWidget : public QWidget {
    Q_OBJECT
public:
    explicit PictureWidget(QWidget* parent = nullptr);

    void setPicture(const QImage& picture);
    // Shows text instead of a picture (a file that cannot be opened).
    void setMessage(const QString& text);

    const QImage& picture() const { return picture_; }
    const QString& message() const { return message_; }
    // Where the picture is drawn; its size equals the picture's when shown at 1:1.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage picture_;
    QImage fitted_; // the picture at pictureRect()'s size, made once per size
    QString message_;
};
