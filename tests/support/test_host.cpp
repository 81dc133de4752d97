/*
 * Plays the host application: its hooks serve the filter from memory and record what it asks for.
 * The constructor ties them to one FLTCLIPDATA, Send delivers a message for that clip, and the
 * hooks find their way back to the TestHost through it. Every hook passes through Refused, which
 * numbers the calls per hook and picks the one to fail. The resample function alone is reached
 * through a global, so UseResample has to come before a message that resamples.
 */
#include "test_host.h"

#include <algorithm>
#include <cstring>

using namespace xpmflt;

namespace {

// The resample function has no clip argument; tests run one host at a time.
TestHost* g_resampleHost = nullptr;

TestHost* HostOf(FLTCLIPDATA* clip) {
    return static_cast<TestHost*>(clip->GetHostData());
}

std::int32_t FLTAPI TestWrite(FLTCLIPDATA* clip, const void* bytes, std::int32_t length,
                              std::int32_t /*reserved*/) {
    TestHost* host = HostOf(clip);
    if (host->Refused(Hook::Write)) {
        return 0;
    }
    host->writes.emplace_back(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
    return 1;
}

std::int32_t FLTAPI TestGetLines(void* rowBuffer, std::int32_t /*reserved*/, std::int32_t row,
                                 std::int32_t /*width*/, std::int32_t /*rowCount*/,
                                 FLTCLIPDATA* clip) {
    TestHost* host = HostOf(clip);
    // Noted before any refusal, so an empty rowsFetched means that no row was even asked for.
    host->rowsFetched.push_back(row);
    if (host->Refused(Hook::GetLines)) {
        return 0;
    }
    std::int32_t height = static_cast<std::int32_t>(host->topDownRows.size());
    if (row < 0 || row >= height) {
        return 0;
    }
    // Rows are asked for from the bottom up but stored from the top down: with 4 rows, row 0 is
    // topDownRows[3]. The whole stored row is copied whatever width was passed, so the caller's
    // buffer must hold it.
    const std::vector<std::uint8_t>& source = host->topDownRows[height - 1 - row];
    if (!source.empty()) {
        std::memcpy(rowBuffer, source.data(), source.size());
    }
    return 1;
}

std::int32_t FLTAPI TestSeek(FLTCLIPDATA* clip, std::int32_t offset, std::int32_t origin) {
    TestHost* host = HostOf(clip);
    std::int32_t result = -1;
    if (!host->Refused(Hook::Seek)) {
        // Origin 1 counts from the current position, any other from the start. The sum is taken in
        // 64 bits, so a large offset ends in the range check below and not in an overflow. A
        // target beyond the end of the input is accepted.
        std::int64_t target =
            (origin == 1 ? host->position : 0) + static_cast<std::int64_t>(offset);
        if (target >= 0 && target <= INT32_MAX) {
            host->position = static_cast<std::int32_t>(target);
            result = host->position;
            // Refused has already counted this seek, so the numbers compare from 1. The position
            // does move to the target; only the answer is one too high.
            if (host->CallCount(Hook::Seek) == host->misplacedSeek) {
                ++result;
            }
        }
    }
    host->seeks.push_back({offset, origin, result});
    return result;
}

std::int32_t FLTAPI TestRead(FLTCLIPDATA* clip, void* buffer, std::int32_t size) {
    TestHost* host = HostOf(clip);
    ReadCall call{host->position, size, 0};
    if (!host->Refused(Hook::Read) && size > 0) {
        // Negative after a seek beyond the end, which the clamp to 0 below turns into an empty
        // read. With 10 bytes of input at position 8, a request for 16 gets 2. A positive maxRead
        // shortens reads further, so a reader has to cope with partial answers.
        std::int64_t available = static_cast<std::int64_t>(host->input.size()) - host->position;
        if (host->maxRead > 0 && available > host->maxRead) {
            available = host->maxRead;
        }
        std::int32_t count = static_cast<std::int32_t>(
            std::max<std::int64_t>(0, std::min<std::int64_t>(available, size)));
        if (count > 0) {
            std::memcpy(buffer, host->input.data() + host->position,
                        static_cast<std::size_t>(count));
        }
        host->position += count;
        call.result = count;
    }
    host->reads.push_back(call);
    return call.result;
}

std::int32_t FLTAPI TestPutLines(void* data, std::int32_t row, std::int32_t reserved,
                                 std::int32_t rowCount, std::int32_t width, std::int32_t byteCount,
                                 std::int32_t percent, void* fm) {
    TestHost* host = static_cast<TestHost*>(fm);
    PutLinesCall call{};
    // The announcing call passes the clip itself as data; any other pointer makes it a row call,
    // which is what RowCalls selects.
    call.isStart = data == &host->clip;
    call.data = data;
    call.row = row;
    call.reserved = reserved;
    call.rowCount = rowCount;
    call.width = width;
    call.byteCount = byteCount;
    call.percent = percent;
    call.fm = fm;
    call.clipNo = host->clip.GetClipNo();
    // The bytes are copied because the filter may reuse or free its buffer after the call; the
    // stored pointer is good only for comparing.
    if (!call.isStart && data != nullptr && byteCount > 0) {
        const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
        call.bytes.assign(bytes, bytes + byteCount);
    }
    // Recorded before the refusal is decided, so a refused row still counts among the row calls.
    host->putLines.push_back(std::move(call));
    return host->Refused(Hook::PutLines) ? 0 : 1;
}

void FLTAPI TestResample(std::uint8_t* source, std::uint8_t* destination, std::int32_t sourceCount,
                         std::int32_t destinationCount, std::int16_t bits) {
    TestHost* host = g_resampleHost;
    std::size_t elementBytes = static_cast<std::size_t>(bits / 8);
    ResampleCall call{sourceCount, destinationCount, bits, {}};
    if (sourceCount > 0) {
        call.source.assign(source, source + static_cast<std::size_t>(sourceCount) * elementBytes);
    }
    host->resamples.push_back(std::move(call));
    // The function returns nothing, so a refusal shows only as the preset error on the clip, and
    // the output is still filled in.
    host->Refused(Hook::Resample);
    // Elements of 32 bits are row numbers, which a test can replace with its own table. The last
    // entry repeats when more are wanted: {0, 4} for three rows gives 0, 4, 4.
    if (bits == 32 && !host->rowTable.empty()) {
        for (std::int32_t i = 0; i < destinationCount; ++i) {
            std::int32_t value = host->rowTable[std::min<std::size_t>(static_cast<std::size_t>(i),
                                                                      host->rowTable.size() - 1)];
            std::memcpy(destination + static_cast<std::size_t>(i) * 4, &value, 4);
        }
        return;
    }
    if (sourceCount <= 0) {
        return;
    }
    for (std::int32_t i = 0; i < destinationCount; ++i) {
        // Picks the source element at the same proportion, rounded down: 6 to 3 takes 0, 2, 4, and
        // 2 to 4 takes 0, 0, 1, 1. As i stays below destinationCount, the index stays below
        // sourceCount; the 64-bit product cannot overflow.
        std::int64_t from = static_cast<std::int64_t>(i) * sourceCount / destinationCount;
        std::memcpy(destination + static_cast<std::size_t>(i) * elementBytes,
                    source + static_cast<std::size_t>(from) * elementBytes, elementBytes);
    }
}

} // namespace

// The hooks look the host up by two routes, GetHostData and the fm argument of TestPutLines, so
// both are set. The clip keeps this address, so the host must stay where it was built.
TestHost::TestHost() {
    clip.SetHostData(this);
    clip.SetFMInternal(this);
    tag_HOOKSET* hooks = clip.GetHookSet();
    hooks->pfnWrite = TestWrite;
    hooks->pfnGetLines = TestGetLines;
    hooks->pfnSeek = TestSeek;
    hooks->pfnRead = TestRead;
    hooks->pfnPutLines = TestPutLines;
}

TestHost::~TestHost() {
    // Another host may have called UseResample since, and its registration must survive.
    if (g_resampleHost == this) {
        g_resampleHost = nullptr;
    }
    // An export's palette belongs to the host; an import's to the filter,
    // which frees it at the end message.
    if (clip.GetRGBPalette() == palette.data()) {
        clip.SetRGBPalette(nullptr);
    }
}

std::int32_t TestHost::Send(std::int32_t message) {
    return entry(message, &clip);
}

void TestHost::SetInput(const std::string& bytes) {
    input = bytes;
    position = 0;
}

std::string TestHost::Output() const {
    std::string all;
    for (const std::string& piece : writes) {
        all += piece;
    }
    return all;
}

// The clip gets a pointer into the palette member, so the colours are copied first, and changing
// that vector later without another SetImage could leave the pointer dangling. The height is the
// number of rows given, and no row is checked against the width.
void TestHost::SetImage(std::int32_t width, std::int32_t bits,
                        const std::vector<std::vector<std::uint8_t>>& rows,
                        const std::vector<tagRGBTRIPLE>& colours) {
    topDownRows = rows;
    palette = colours;
    clip.SetWidth(width);
    clip.SetHeight(static_cast<std::int32_t>(rows.size()));
    clip.SetBitsPerPixel(bits);
    clip.SetClrUsed(static_cast<std::int32_t>(palette.size()));
    clip.SetRGBPalette(palette.empty() ? nullptr : palette.data());
}

// The pointers lead into putLines, so fetch them again after a message that may have added calls.
std::vector<const PutLinesCall*> TestHost::RowCalls() const {
    std::vector<const PutLinesCall*> rows;
    for (const PutLinesCall& call : putLines) {
        if (!call.isStart) {
            rows.push_back(&call);
        }
    }
    return rows;
}

void TestHost::UseResample() {
    g_resampleHost = this;
    clip.SetResampleFn(TestResample);
}

// The count of calls is not reset here, so n is measured from the host's first call of that hook,
// not from now.
void TestHost::Refuse(Hook hook, int n, std::int32_t presetError) {
    m_refuse[static_cast<int>(hook)] = n;
    m_refuseError[static_cast<int>(hook)] = presetError;
}

// Has a side effect: each call advances the hook's count, so a hook must ask exactly once per
// invocation. Only the nth call is refused, and later ones succeed again. Without a preset error
// the clip's error number is left as it was.
bool TestHost::Refused(Hook hook) {
    int index = static_cast<int>(hook);
    ++m_calls[index];
    if (m_refuse[index] != 0 && m_calls[index] == m_refuse[index]) {
        if (m_refuseError[index] != 0) {
            clip.SetErrorNo(m_refuseError[index]);
        }
        return true;
    }
    return false;
}
