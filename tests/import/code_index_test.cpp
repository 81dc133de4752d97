#include "import/color_table.h"
#include "import/header_scan.h"
#include "import/row_decoding.h"

#include "import_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace xpmflt;

namespace {

const char* KindName(XPMCODEINDEXKIND kind) {
    switch (kind) {
    case XPMINDEX_DIRECT:
        return "direct";
    case XPMINDEX_PLACED:
        return "placed";
    case XPMINDEX_ROWS:
        return "rows";
    case XPMINDEX_SLOTS:
        return "slots";
    default:
        return "none";
    }
}

const char* FormName(RowForm form) {
    return form == ROWFORM_COLOR ? "colour" : form == ROWFORM_MASK ? "mask" : "index";
}

// The reference lookup: the first entry whose code is `code`, in file
// order, or null.
const XPMCOLOR* FirstEntryOf(const XPMIMPORTDATA& record, const std::string& code) {
    for (std::int32_t i = 0; i < record.nEntries; ++i) {
        if (code == record.pEntries[i].szCode) {
            return &record.pEntries[i];
        }
    }
    return nullptr;
}

// The pixel bytes of an entry in a row form.
void AppendPixel(RowForm form, const XPMCOLOR& color, std::vector<std::uint8_t>* row) {
    if (form == ROWFORM_COLOR) {
        row->insert(row->end(), {color.byBlue, color.byGreen, color.byRed});
    } else if (form == ROWFORM_MASK) {
        row->push_back(color.bNone != 0 ? 0 : 255);
    } else {
        row->push_back(static_cast<std::uint8_t>(color.nIndex));
    }
}

// Codes that make each kind of index: codes counted up through a few
// characters, the first fastest, take the positional table (or, for short
// codes, the direct one); two characters counted in sixteens take the rows
// of the direct table that their few bytes at the slow place use (with
// `lastFastest`, the slow place is the first), and counted in elevens they
// have too many at both places for rows and take the positional table;
// random codes of any byte (but NUL, the line ends and the quote) the slots.
std::vector<std::string> CodesFor(XPMCODEINDEXKIND kind, bool lastFastest, std::int32_t chars,
                                  std::int32_t colors, std::mt19937* random) {
    const std::string counting =
        kind == XPMINDEX_PLACED && chars == 2 ? " .+@#$%&*=-" : " .+@#$%&*=-;>,')";
    std::vector<std::string> codes;
    for (std::int32_t i = 0; i < colors; ++i) {
        std::string code;
        std::uint32_t number = static_cast<std::uint32_t>(i);
        for (std::int32_t k = 0; k < chars; ++k) {
            if (kind == XPMINDEX_PLACED || kind == XPMINDEX_DIRECT || kind == XPMINDEX_ROWS) {
                code += counting[number % counting.size()];
                number /= static_cast<std::uint32_t>(counting.size());
            } else {
                char c = 0;
                do {
                    c = static_cast<char>(1 + (*random)() % 255);
                } while (c == '\n' || c == '\r' || c == '"');
                code += c;
            }
        }
        if (lastFastest) {
            std::swap(code[0], code[1]);
        }
        codes.push_back(code);
    }
    return codes;
}

// Every code length the import takes, with every kind of index that serves
// it, in every row form: FindColor and the decoder's rows give for each
// pixel's code the first entry with that code, as a search through the
// entries finds it, and a code that no entry has fails the row.
TEST(CodeIndex, EveryKindFindsWhatTheReferenceFinds) {
    std::mt19937 random(17);
    for (std::int32_t chars = 0; chars <= XPM_MAX_CODE_CHARS; ++chars) {
        struct IndexCase {
            XPMCODEINDEXKIND kind;
            bool lastFastest = false;
        };
        const std::vector<IndexCase> cases = [chars]() -> std::vector<IndexCase> {
            if (chars <= 1) {
                return {{XPMINDEX_DIRECT}};
            }
            if (chars == 2) {
                // The direct table for a large image; for a small one, its
                // rows by either place, or a table made for its colours.
                return {{XPMINDEX_DIRECT},
                        {XPMINDEX_ROWS},
                        {XPMINDEX_ROWS, true},
                        {XPMINDEX_PLACED},
                        {XPMINDEX_SLOTS}};
            }
            return {{XPMINDEX_PLACED}, {XPMINDEX_SLOTS}};
        }();
        for (const IndexCase& indexCase : cases) {
            const XPMCODEINDEXKIND kind = indexCase.kind;
            // Codes of no character are all the same code: the first line
            // defines it.
            const std::int32_t colors = chars == 0 ? 3 : 120;
            std::vector<std::string> codes =
                CodesFor(kind, indexCase.lastFastest, chars, colors, &random);
            if (chars > 0) {
                codes[7] = codes[3]; // a second definition, which no pixel takes
            }
            std::vector<std::string> lines;
            for (std::int32_t i = 0; i < colors; ++i) {
                const std::string value =
                    i == 5 ? "None" : "#" + std::to_string(100000 + i * 2731 % 899999);
                lines.push_back("\"" + codes[i] + " c " + value + "\",");
            }
            const std::int32_t width = 128;
            // The values line's height counts only for the choice of the
            // index: the rows are decoded here one by one.
            const std::int32_t height = kind == XPMINDEX_DIRECT && chars == 2 ? 1024 : 1;
            std::string text = "\"" + std::to_string(width) + " " + std::to_string(height) + " " +
                               std::to_string(colors) + " " + std::to_string(chars) + "\",\n";
            for (const std::string& line : lines) {
                text += line + "\n";
            }
            TestHost host;
            host.SetInput(text);
            ASSERT_EQ(ScanHeader(&host.clip), 0);
            ASSERT_EQ(ParseColorTable(&host.clip), 0) << chars << " " << KindName(kind);
            XPMIMPORTDATA* record = RecordOf(host);
            ASSERT_EQ(record->CodeIndex.nKind, kind) << chars;
            if (kind == XPMINDEX_ROWS) {
                // The rows are those of the place whose bytes are fewer.
                ASSERT_EQ(record->CodeIndex.nRowPlace, indexCase.lastFastest ? 0 : 1);
            }

            // A row of every code in turn (the "None" one too), then random
            // ones with runs.
            std::string row = "\"";
            std::vector<std::string> pixels;
            for (std::int32_t x = 0; x < width; ++x) {
                const std::int32_t pick =
                    x < colors ? x : static_cast<std::int32_t>(random() % colors);
                pixels.push_back(codes[pick]);
                row += codes[pick];
            }
            row += "\",";
            for (RowForm form : {ROWFORM_INDEX, ROWFORM_COLOR, ROWFORM_MASK}) {
                const std::string what =
                    std::to_string(chars) + " " + KindName(kind) + " " + FormName(form);
                std::vector<std::uint8_t> expected;
                for (const std::string& code : pixels) {
                    const XPMCOLOR* color = FirstEntryOf(*record, code);
                    ASSERT_NE(color, nullptr) << what;
                    ASSERT_EQ(FindColor(record, code.c_str()), color) << what;
                    AppendPixel(form, *color, &expected);
                }
                std::vector<std::uint8_t> decoded(expected.size(), 0xA5);
                ASSERT_EQ(DecodeRowText(record, form, row.data(),
                                        static_cast<std::int32_t>(row.size()), decoded.data(),
                                        static_cast<std::int32_t>(decoded.size())),
                          0)
                    << what;
                EXPECT_EQ(decoded, expected) << what;

                if (chars > 0) {
                    // A code that no line defines, among the others: one of
                    // bytes that no code has, and one whose every byte some
                    // code has at its place (for a positional table, a
                    // position inside the table that no code takes).
                    std::string strange;
                    std::string mixed;
                    do {
                        strange.clear();
                        for (std::int32_t k = 0; k < chars; ++k) {
                            strange += static_cast<char>('a' + random() % 26);
                        }
                    } while (FirstEntryOf(*record, strange) != nullptr);
                    for (int tries = 0; tries < 1000 && mixed.empty(); ++tries) {
                        std::string candidate;
                        for (std::int32_t k = 0; k < chars; ++k) {
                            candidate +=
                                codes[random() % codes.size()][static_cast<std::size_t>(k)];
                        }
                        if (FirstEntryOf(*record, candidate) == nullptr) {
                            mixed = candidate;
                        }
                    }
                    if (kind == XPMINDEX_PLACED || kind == XPMINDEX_ROWS) {
                        ASSERT_FALSE(mixed.empty()) << what;
                    }
                    for (const std::string& undefined : {strange, mixed}) {
                        if (undefined.empty()) {
                            continue;
                        }
                        EXPECT_EQ(FindColor(record, undefined.c_str()), nullptr) << what;
                        std::string missing = row;
                        const std::size_t at = 1 + static_cast<std::size_t>(random() % width) *
                                                       static_cast<std::size_t>(chars);
                        missing.replace(at, static_cast<std::size_t>(chars), undefined);
                        EXPECT_EQ(DecodeRowText(record, form, missing.data(),
                                                static_cast<std::int32_t>(missing.size()),
                                                decoded.data(),
                                                static_cast<std::int32_t>(decoded.size())),
                                  FLTERR_READ)
                            << what << " " << undefined;
                    }
                }
            }
            EndImport(&host.clip);
        }
    }
}

} // namespace
