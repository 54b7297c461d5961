// The entropy-coded data of a baseline (or extended sequential, 8-bit) Huffman JPEG scan as
// the band decoders see it: the scan's layout and the file's own Huffman tables, a bit reader
// that walks the codes MCU by MCU without keeping any coefficient, the MCU-row starts of a
// scan without restart markers found on several threads, and the writer of a band's own
// entropy-coded data. Pixels are left to libjpeg-turbo; nothing here transforms a block.
//
// Finding row starts in a scan without restart markers: the data is cut into pieces, one a
// thread, and each thread decodes its piece from the piece's first bit, which is almost never
// the start of an MCU; it records the bit position and the DC predictors at every MCU start it
// reaches. Wrong starts fall back into step with the true codes within a few MCUs. The pieces
// are then stitched in order: the true decode, carried past the end of the previous piece,
// reaches a bit at which this piece began an MCU, and from there the two decodes are the same
// (in a sequential scan without restarts, the state at an MCU start is the bit position and
// the DC predictors, nothing else), so this piece's MCU indices follow and its predictors are
// right up to one constant per component. A code no table holds, data that runs past its end
// or an end that is not the end of the scan answers false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace wic::jpegscan {

// One Huffman table as a DHT segment gives it.
struct HuffTable {
    bool defined = false;
    uint8_t bits[17] = {}; // bits[l]: codes of length l (1..16)
    uint8_t vals[256] = {};
    unsigned count = 0;
};

// A single-scan sequential Huffman JPEG of one or three components, 8-bit samples.
struct Scan {
    uint32_t width = 0, height = 0;
    int components = 0;                 // in the frame, all in the one scan
    uint32_t restartInterval = 0;       // DRI; 0 for none
    size_t sofHeightAt = 0;             // offset of the frame height in the SOF segment
    size_t sosAt = 0;                   // offset of the SOS marker
    size_t scanStart = 0;               // first byte of entropy-coded data
    size_t scanEnd = 0;                 // offset of the marker that ends it (EOI)
    int dcTable[3] = {}, acTable[3] = {}; // per scan component
    std::vector<uint8_t> blockComponent; // the scan component of each block of an MCU
    uint32_t mcusPerRow = 0, mcuRows = 0;
    uint32_t mcuHeight = 0; // picture rows an MCU row covers
    bool verticalUpsampling = false; // a component has fewer rows than the picture
    HuffTable dc[4], ac[4]; // as defined when the scan starts
};

// Reads the markers up to the scan and the scan's extent. False for anything else: several
// scans, progressive, lossless or arithmetic coding, 12-bit samples, two or four components,
// a DNL marker, a table the scan needs and the file does not define or libjpeg refuses.
bool parseScan(const uint8_t* data, size_t size, Scan* out);

// The scan's data with the stuffed zero bytes taken out, followed by zero padding that any
// code read within the data (or just past its end) stays inside.
struct Unstuffed {
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t bits = 0; // data bits, padding excluded
};
// False when the data holds restart markers or fill bytes before a stuffed zero.
bool unstuff(const uint8_t* data, const Scan& scan, unsigned threads, Unstuffed* out);

// The decoder's state at an MCU start.
struct McuStart {
    uint64_t bit = 0; // in the unstuffed data
    int32_t dc[3] = {};
};

// The walk in pieces, for callers that start work on rows as soon as they are known.
class RowStarts {
public:
    RowStarts();
    ~RowStarts();
    RowStarts(const RowStarts&) = delete;
    RowStarts& operator=(const RowStarts&) = delete;

    // Cuts the data into pieces, two a thread (one for one thread). False when the scan has
    // restart markers or tables the walk cannot read. `scan` and `data` outlive this object.
    bool begin(const Scan& scan, const Unstuffed& data, unsigned threads);
    unsigned pieces() const;
    // Walks piece p; pieces may be walked at once on several threads, each once.
    void walk(unsigned p);
    // Called once for each piece after its walk, one call at a time: stitches what can be
    // stitched. Answers n: rows()[0 .. n) are final (mcuRows + 1 when done()); 0 once failed().
    uint32_t walked(unsigned p);
    bool failed() const;
    bool done() const;
    // mcuRows + 1 entries, each final once walked() has said so.
    const std::vector<McuStart>& rows() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The state at the start of every MCU row, plus the state after the last MCU (mcuRows + 1
// entries), found on up to `threads` threads. False when the data does not decode cleanly to
// exactly its last bit (up to the padding of the last byte), or when the file's restart
// interval is not 0.
bool findRowStarts(const Scan& scan, const Unstuffed& data, unsigned threads, std::vector<McuStart>* rows);

// Huffman tables the band streams carry in place of the file's DC tables: each DC table
// with the categories the first MCU of a band needs appended as its longest codes.
struct DcPatch {
    HuffTable table[4];
    bool changed[4] = {};
};

// The DC tables a band starting at `from` needs: its first MCU codes the DC of the first
// block of each component as an absolute value (as the first MCU of a scan does), which may
// need categories the file's table lacks. False when a value cannot be coded: out of range,
// or a DC table with no free code space for a missing category.
bool planBand(const Scan& scan, const Unstuffed& data, const McuStart& from, DcPatch* patch);

// The entropy-coded data of the MCUs from `from` up to bit `endBit`, starting on a byte,
// with the first MCU's DC values made absolute in the codes of `patch` (from planBand),
// stuffed, padded with one bits to a whole byte; appended to out.
void writeBandData(const Scan& scan, const Unstuffed& data, const McuStart& from, uint64_t endBit,
                   const DcPatch& patch, std::vector<uint8_t>* out);

} // namespace wic::jpegscan
