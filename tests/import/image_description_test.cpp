/*
 * Sends FLTMSG_INFO to the filter through a TestHost and checks what it leaves in the host's clip:
 * size, depth, palette, number of clips and clip reference. The first message of an import scans
 * the file and attaches a record to the clip; a later one works from that record, for whichever
 * clip number is then set. Tests that watch memory take LiveBlocks before their first message and
 * finish with EXPECT_IMPORT_ENDS_CLEAN, which ends the import and compares the count with that
 * baseline.
 */
#include "import_test_support.h"
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace xpmflt;

namespace {

// A file of `colors` colour lines with codes of two characters, the first of
// them "None" when `withNone` is set.
std::string FileWithColors(int colors, bool withNone = false) {
    std::vector<std::string> lines;
    for (int i = 0; i < colors; ++i) {
        char line[32];
        // The second letter runs fastest, so codes stay distinct: 0 gives "Aa", 26 gives "Ba" and
        // 299 gives "Ln". The red byte wraps at 256, so colour 299 has red 0x2B, but below 256 a
        // colour's red equals its index.
        std::snprintf(line, sizeof line, "%c%c c #%02X0000", 'A' + i / 26, 'a' + i % 26, i % 256);
        lines.push_back(line);
    }
    if (withNone && colors > 0) {
        lines[0] = "Aa c None";
    }
    // The single pixel uses the first code. Without colours there is no code to use, so the row is
    // two blanks, which still fills one pixel of two characters.
    return MakeXpm("1 1 " + std::to_string(colors) + " 2", lines, {colors > 0 ? "Aa" : "  "});
}

TEST(ImageDescription, PaletteImage) {
    const std::int64_t live = LiveBlocks();
    TestHost host;
    host.SetInput(Fixture("basic_16x8.xpm"));
    host.clip.SetClipNo(1);
    ASSERT_EQ(host.Send(FLTMSG_INFO), 1);
    EXPECT_EQ(host.clip.GetWidth(), 16);
    EXPECT_EQ(host.clip.GetHeight(), 8);
    EXPECT_EQ(host.clip.GetXResolution(), 2834645);
    EXPECT_EQ(host.clip.GetYResolution(), 2834645);
    EXPECT_EQ(host.clip.GetBitsPerPixel(), 8);
    EXPECT_EQ(host.clip.GetClrUsed(), 2);
    EXPECT_EQ(host.clip.GetNoOfClips(), 1);
    const tagRGBTRIPLE* palette = host.clip.GetRGBPalette();
    ASSERT_NE(palette, nullptr);
    // Palette entries follow the order of the file's colour lines: white is the first, black the
    // second.
    EXPECT_EQ(palette[0].rgbtRed, 255);
    EXPECT_EQ(palette[0].rgbtGreen, 255);
    EXPECT_EQ(palette[0].rgbtBlue, 255);
    EXPECT_EQ(palette[1].rgbtRed, 0);
    EXPECT_EQ(host.clip.GetClipReference()->nClipType, 1);
    EXPECT_EQ(host.clip.GetClipReference()->nRefs, 0);
    EXPECT_EQ(host.clip.GetClipReference()->pRefs, nullptr);
    EXPECT_IMPORT_ENDS_CLEAN(host, live);
    // The clip must not keep a pointer to the palette that ending the import has freed.
    EXPECT_EQ(host.clip.GetRGBPalette(), nullptr);
}

TEST(ImageDescription, DepthByColourCount) {
    struct Case {
        int colors, bits, clrUsed;
    };
    // 255 colours is the largest count that still gets a palette. 256 already switches to 24 bits,
    // and so does a file with no colours; both then report 0 colours used and have no palette.
    for (const Case& c :
         {Case{1, 8, 1}, Case{255, 8, 255}, Case{256, 24, 0}, Case{0, 24, 0}, Case{300, 24, 0}}) {
        const std::int64_t live = LiveBlocks();
        TestHost host;
        host.SetInput(FileWithColors(c.colors));
        ASSERT_EQ(host.Send(FLTMSG_INFO), 1) << c.colors;
        EXPECT_EQ(host.clip.GetBitsPerPixel(), c.bits) << c.colors;
        EXPECT_EQ(host.clip.GetClrUsed(), c.clrUsed) << c.colors;
        EXPECT_EQ(host.clip.GetRGBPalette() != nullptr, c.bits == 8) << c.colors;
        // Colour 254 was written with red 0xFE, so this checks that the last entry landed in its
        // own slot.
        if (c.colors == 255) {
            EXPECT_EQ(host.clip.GetRGBPalette()[254].rgbtRed, 254);
        }
        EXPECT_IMPORT_ENDS_CLEAN(host, live);
    }
}

TEST(ImageDescription, ImageAndMaskClips) {
    const std::int64_t live = LiveBlocks();
    TestHost host;
    host.SetInput(Fixture("transparent.xpm"));
    host.clip.SetClipNo(1);
    ASSERT_EQ(host.Send(FLTMSG_INFO), 1);
    EXPECT_EQ(host.clip.GetBitsPerPixel(), 8);
    EXPECT_EQ(host.clip.GetClrUsed(), 3);
    EXPECT_EQ(host.clip.GetNoOfClips(), 2);
    const tagCLIPREFERENCE* refs = host.clip.GetClipReference();
    EXPECT_EQ(refs->nClipType, 1);
    EXPECT_EQ(refs->nRefs, 1);
    ASSERT_NE(refs->pRefs, nullptr);
    // The copy reads 92 bytes from the block, so the filter must allocate at least 23 32-bit
    // values, with all but the first two zeroed.
    std::int32_t block[23];
    std::memcpy(block, refs->pRefs, sizeof block);
    EXPECT_EQ(block[0], 2);
    EXPECT_EQ(block[1], 2);
    for (int i = 2; i < 23; ++i) {
        EXPECT_EQ(block[i], 0) << i;
    }
    // The "None" slot is black.
    EXPECT_EQ(host.clip.GetRGBPalette()[0].rgbtRed, 0);
    EXPECT_EQ(host.clip.GetRGBPalette()[1].rgbtRed, 255);

    // Asks for the mask within the same import. The refs pointer taken above is read again
    // afterwards, so the clip reference must be updated in place and its block from the image
    // description dropped.
    host.clip.SetClipNo(2);
    ASSERT_EQ(host.Send(FLTMSG_INFO), 1);
    EXPECT_EQ(host.clip.GetBitsPerPixel(), 8);
    EXPECT_EQ(host.clip.GetClrUsed(), 256);
    EXPECT_EQ(host.clip.GetNoOfClips(), 2);
    EXPECT_EQ(refs->nClipType, 2);
    EXPECT_EQ(refs->nRefs, 0);
    EXPECT_EQ(refs->pRefs, nullptr);
    // The mask's palette is a grey ramp in which index i is grey i, so a mask byte of 0 shows as
    // black and 255 as white.
    const tagRGBTRIPLE* ramp = host.clip.GetRGBPalette();
    for (int i = 0; i < 256; ++i) {
        EXPECT_TRUE(ramp[i].rgbtRed == i && ramp[i].rgbtGreen == i && ramp[i].rgbtBlue == i) << i;
    }
    EXPECT_IMPORT_ENDS_CLEAN(host, live);
}

TEST(ImageDescription, ClipNumbersOtherThanTwoGetTheImage) {
    for (std::int32_t clipNo : {0, -4, 3}) {
        TestHost host;
        host.SetInput(Fixture("transparent.xpm"));
        host.clip.SetClipNo(clipNo);
        ASSERT_EQ(host.Send(FLTMSG_INFO), 1) << clipNo;
        // Numbers below 1 are written back to the clip as 1, so 0 and -4 both become 1, while 3
        // stays as it was set and still gets the image.
        EXPECT_EQ(host.clip.GetClipNo(), clipNo < 1 ? 1 : clipNo);
        EXPECT_EQ(host.clip.GetClipReference()->nClipType, 1);
        EXPECT_EQ(host.clip.GetClrUsed(), 3);
        host.Send(FLTMSG_ENDLOAD);
    }
}

TEST(ImageDescription, SecondDescriptionReusesTheRecord) {
    const std::int64_t live = LiveBlocks();
    TestHost host;
    host.SetInput(Fixture("transparent.xpm"));
    host.clip.SetClipNo(1);
    ASSERT_EQ(host.Send(FLTMSG_INFO), 1);
    // The bytes of the three entries are copied out because the second message frees this palette;
    // comparing through the old pointer would read freed memory.
    const std::vector<std::uint8_t> firstPalette(
        reinterpret_cast<const std::uint8_t*>(host.clip.GetRGBPalette()),
        reinterpret_cast<const std::uint8_t*>(host.clip.GetRGBPalette() + 3));
    // Unchanged seek and read counts show that the second message did not go back to the file.
    const std::size_t seeks = host.seeks.size();
    const std::size_t reads = host.reads.size();
    const std::int64_t liveAfterFirst = LiveBlocks();
    ASSERT_EQ(host.Send(FLTMSG_INFO), 1);
    EXPECT_EQ(host.seeks.size(), seeks);
    EXPECT_EQ(host.reads.size(), reads);
    // The first palette and block were freed, and equal ones made.
    EXPECT_EQ(LiveBlocks(), liveAfterFirst);
    EXPECT_EQ(std::memcmp(host.clip.GetRGBPalette(), firstPalette.data(), firstPalette.size()), 0);
    ASSERT_NE(host.clip.GetClipReference()->pRefs, nullptr);
    EXPECT_EQ(static_cast<const std::int32_t*>(host.clip.GetClipReference()->pRefs)[0], 2);
    EXPECT_IMPORT_ENDS_CLEAN(host, live);
}

// A palette the host installed before the import is the filter's to free,
// through the framework that the host allocated it from.
TEST(ImageDescription, FreesThePaletteTheHostHandedOver) {
    TestHost host;
    host.SetInput(Fixture("many_colors.xpm"));
    host.clip.SetRGBPalette(FltAllocPalette(4));
    // The counting heap did not hand the host's palette out: the filter's
    // free of it leaves one block less than before.
    const std::int64_t live = LiveBlocks() - 1;
    ASSERT_EQ(host.Send(FLTMSG_INFO), 1);
    EXPECT_EQ(host.clip.GetBitsPerPixel(), 24);
    // This file is described without a palette, so null here also shows that the host's old
    // pointer was cleared and not just freed.
    EXPECT_EQ(host.clip.GetRGBPalette(), nullptr);
    EXPECT_IMPORT_ENDS_CLEAN(host, live);
}

// A record left by a failed scan is described as it stands.
TEST(ImageDescription, RecordOfAFailedScan) {
    const std::int64_t live = LiveBlocks();
    TestHost host;
    // The values line itself is accepted, so the record is attached with 3 by 2 pixels. The count
    // of -1 then never matches the colour strings, and the message fails with the record still in
    // place.
    host.SetInput("\"3 2 -1 1\",\n\"a c red\",\n");
    EXPECT_EQ(host.Send(FLTMSG_INFO), 0);
    EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_FORMAT);
    ASSERT_NE(RecordOf(host), nullptr);
    // The same message now succeeds because it finds the record and does not scan again. The
    // negative count is described like a count of zero: 24 bits and no palette.
    ASSERT_EQ(host.Send(FLTMSG_INFO), 1);
    EXPECT_EQ(host.clip.GetWidth(), 3);
    EXPECT_EQ(host.clip.GetHeight(), 2);
    EXPECT_EQ(host.clip.GetBitsPerPixel(), 24);
    EXPECT_EQ(host.clip.GetRGBPalette(), nullptr);
    // Its rows cannot be read, but the import still ends cleanly.
    EXPECT_EQ(host.Send(FLTMSG_LOAD), 0);
    EXPECT_IMPORT_ENDS_CLEAN(host, live);
}

// Ending an import that never started is a success, which the function reports as 0 and the
// message as 1.
TEST(ImageDescription, EndWithoutRecord) {
    TestHost host;
    EXPECT_EQ(EndImport(&host.clip), 0);
    EXPECT_EQ(host.Send(FLTMSG_ENDLOAD), 1);
}

// Every allocation of a description, made to fail in turn: the message
// fails, and the import still ends with nothing left allocated.
TEST(ImageDescription, EveryAllocationFailure) {
    for (const char* fixture : {"transparent.xpm", "three_chars.xpm", "many_colors.xpm"}) {
        for (std::int32_t clipNo : {1, 2}) {
            // A run without failures counts the allocations first. The loop below relies on that
            // number being exact: an n beyond the last allocation would let the message succeed
            // and break the test.
            int allocations = 0;
            {
                TestHost host;
                host.SetInput(Fixture(fixture));
                host.clip.SetClipNo(clipNo);
                FailAllocation(0);
                ASSERT_EQ(host.Send(FLTMSG_INFO), 1);
                // Read before the import is ended, so that the count covers the description alone.
                allocations = AllocationCount();
                host.Send(FLTMSG_ENDLOAD);
            }
            for (int n = 1; n <= allocations; ++n) {
                const std::int64_t live = LiveBlocks();
                TestHost host;
                host.SetInput(Fixture(fixture));
                host.clip.SetClipNo(clipNo);
                // Armed only after the host has its input, so that n falls on an allocation made
                // by the message.
                FailAllocation(n);
                EXPECT_EQ(host.Send(FLTMSG_INFO), 0) << fixture << " " << n;
                // Switched off before the import is ended, so that the clean-up is checked without
                // a further failure.
                FailAllocation(0);
                EXPECT_NE(host.clip.GetErrorNo(), 0);
                EXPECT_IMPORT_ENDS_CLEAN(host, live);
            }
        }
    }
}

} // namespace
