// The GPS rows: latitude, longitude and altitude with their references, and the precision.
// GPS entries are read from their raw value field; rationals lie at the TIFF offset it holds
// and must lie inside the data.
#include "backends/ExifData.h"
#include "backends/ExifEntry.h"

namespace exif {

namespace {

// The pair at TIFF offset value (index i of the array there), when the array of n pairs
// lies inside the data.
bool rationalsAt(const Bytes& b, const Entry& e, unsigned n, double* out)
{
    if (!e.isRational() || e.count < n)
        return false;
    const uint64_t pos = uint64_t(e.raw) + TiffBase;
    if (!b.holds(pos, uint64_t(n) * 8))
        return false;
    for (unsigned i = 0; i < n; ++i)
        out[i] = b.rational(size_t(pos) + i * 8, e.type == SRational);
    return true;
}

char refByte(const Bytes& b, const Entry& e)
{
    const char c = char(b.data[e.rawPos]);
    return c == 0 ? '?' : c;
}

void setCoordinate(const Bytes& b, const Entry& e, char ref, char negative, double& deg,
                   double& min, double& sec, double& value)
{
    double dms[3];
    if (!rationalsAt(b, e, 3, dms))
        return;
    deg = dms[0];
    min = dms[1];
    sec = dms[2];
    value = deg + min / 60.0 + sec / 3600.0;
    if (ref == negative)
        value = -value;
}

} // namespace

void applyGpsTag(ExifData& d, const Bytes& b, const Entry& e)
{
    ExifGps& g = d.gps;
    switch (e.tag) {
    case 1:
        g.latitudeRef = refByte(b, e);
        if (g.latitudeRef == 'S')
            g.latitude = -g.latitude;
        break;
    case 2:
        setCoordinate(b, e, g.latitudeRef, 'S', g.latitudeDegrees, g.latitudeMinutes,
                      g.latitudeSeconds, g.latitude);
        break;
    case 3:
        g.longitudeRef = refByte(b, e);
        if (g.longitudeRef == 'W')
            g.longitude = -g.longitude;
        break;
    case 4:
        setCoordinate(b, e, g.longitudeRef, 'W', g.longitudeDegrees, g.longitudeMinutes,
                      g.longitudeSeconds, g.longitude);
        break;
    case 5:
        g.altitudeRef = b.data[e.rawPos];
        if (g.altitudeRef == 1)
            g.altitude = -g.altitude;
        break;
    case 6: {
        double v;
        if (rationalsAt(b, e, 1, &v))
            g.altitude = g.altitudeRef == 1 ? -v : v;
        break;
    }
    case 11: {
        double v;
        if (rationalsAt(b, e, 1, &v))
            g.gpsPrecision = v;
        break;
    }
    default:
        break;
    }
}

} // namespace exif
