// Reads one camera RAW file with LibRaw: the picture as the sensor stored it (never turned;
// the stored orientation is published so the caller turns it exactly once) and the camera
// metadata as text keys. The text is available before any decoding, through the Description
// option, so a metadata reader never pays for a picture decode.
//
// Keys: "Height", "Width" (the decoded picture, unturned), "DateTime" (yyyy-MM-dd hh:mm:ss,
// local time as the camera stated it), "Make", "Model", "LensModel", "Aperture" (F-number),
// "ApertureMax" (MaxApertureValue, APEX), "ExposureTime" (s), "ExposureCom" (EV), "ISOSpeed",
// "FocalLen" (mm), "MeteringMode", "Flash", "WhiteBalance", "LightSource", "ExposureProgram"
// (EXIF codes), "Orientation" (EXIF 1-8). A key whose value the file does not state is left
// out.
#pragma once

#include <QByteArray>
#include <QImageIOHandler>
#include <QSize>
#include <QString>
#include <memory>

class LibRaw;

class RawHandler : public QImageIOHandler {
public:
    RawHandler();
    ~RawHandler() override;

    static bool isRawSuffix(const QByteArray& format);

    bool canRead() const override;
    bool read(QImage* image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;

    // EXIF values LibRaw does not keep, collected while it parses the file.
    struct ExifValues {
        int exposureProgram = -1, meteringMode = -1, lightSource = -1, flash = -1,
            whiteBalance = -1;
        bool hasBias = false, hasMaxAperture = false;
        double bias = 0, maxAperture = 0;
    };

private:
    // Opens the file for its metadata once; false when LibRaw does not take it.
    bool probe() const;
    int openInto(LibRaw& processor) const;

    mutable bool probed_ = false;
    mutable bool readable_ = false;
    mutable QString description_;
    mutable QSize size_;
    mutable QByteArray buffer_;   // the file, for devices that are not files
    mutable QString fileName_;
    mutable ExifValues exif_;
};
