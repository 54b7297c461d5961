// Plays the GDI+ drawing records that an enhanced metafile carries in its comments (each
// comment holding "EMF+" and then whole records) onto a QPainter.
//
// Coordinates: world units go through the world transform and the page transform (page
// unit and scale, at the header's logical DPI) into device pixels, which are the pixels of
// the metafile's reference device, and from there through deviceToOutput onto the output.
//
// The player keeps its own object table (64 slots), graphics state, save stack and
// containers across comments. Objects too large for one comment arrive in pieces and are
// put together here, up to a total no larger than the file. Records are walked by their
// stored sizes: an unknown record with a size that fits is skipped alone, a size that does
// not fit ends that comment. Nothing is read outside its record.
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <memory>

#include "platform/system/ByteReader.h"

namespace gdiplus {

using sys::ByteReader;

class EmfPlusPlayer {
public:
    // The record types, as the files store them.
    enum : uint16_t {
        Header = 0x4001, EndOfFile, Comment, GetDC, MultiFormatStart, MultiFormatSection,
        MultiFormatEnd, Object, Clear, FillRects, DrawRects, FillPolygon, DrawLines, FillEllipse,
        DrawEllipse, FillPie, DrawPie, DrawArc, FillRegion, FillPath, DrawPath, FillClosedCurve,
        DrawClosedCurve, DrawCurve, DrawBeziers, DrawImage, DrawImagePoints, DrawString,
        SetRenderingOrigin, SetAntiAliasMode, SetTextRenderingHint, SetTextContrast,
        SetInterpolationMode, SetPixelOffsetMode, SetCompositingMode, SetCompositingQuality, Save,
        Restore, BeginContainer, BeginContainerNoParams, EndContainer, SetWorldTransform,
        ResetWorldTransform, MultiplyWorldTransform, TranslateWorldTransform, ScaleWorldTransform,
        RotateWorldTransform, SetPageTransform, ResetClip, SetClipRect, SetClipPath, SetClipRegion,
        OffsetClip, DrawDriverString, StrokeFillPath, SerializableObject, SetTSGraphics, SetTSClip,
        LastType = SetTSClip
    };

    // maxObjectBytes: the largest object that pieces may add up to (the file's size).
    EmfPlusPlayer(QPainter& painter, const QTransform& deviceToOutput, const QRectF& baseClip,
                  size_t maxObjectBytes);
    ~EmfPlusPlayer();
    EmfPlusPlayer(const EmfPlusPlayer&) = delete;
    EmfPlusPlayer& operator=(const EmfPlusPlayer&) = delete;

    // The EMF+ records of a comment record's data (its bytes after the 4-byte data size), or
    // an empty reader when the comment holds none.
    static ByteReader recordsOf(ByteReader commentData);
    // Whether these records begin with the EMF+ header.
    static bool beginsWithHeader(ByteReader records);

    // Plays one comment's records.
    void play(ByteReader records);
    // True after a GetDC record, until the next EMF+ record: the EMF records in between draw.
    bool getDC() const;
    // The EMF records drew on the painter; its clip and modes must be set again.
    void painterChanged();
    // Nothing is drawn outside this area (output pixels) either: the shape a picture is
    // drawn into and the clip around it, when they are not the base rectangle.
    void setBaseClipPath(const QPainterPath& area);
    // True once an EndOfFile record was played.
    bool ended() const;

    // How deep metafile images may nest inside each other.
    static constexpr int kMaxNesting = 4;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace gdiplus
