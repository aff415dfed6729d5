// The flash and register device models, driven with MPSSE streams of the
// right mode: the flash's command set, write protection, busy time, files.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "sim_fixture.h"

namespace {

class FlashModel : public SimFixture {
  protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        topology("FT232H 3=flash(size=64K,busy=100)");
        h_ = openMpsse();
        send(h_, {0x8B, 0x86, 0x05, 0x00}); // 1 MHz
    }
    Bytes run(const Bytes &out, size_t in = 0)
    {
        send(h_, spi_.transaction(out, in));
        return receive(h_, in);
    }
    uint8_t status() { return run({0x05}, 1).at(0); }
    void writeEnable() { run({0x06}); }
    // Waits in virtual time by polling the status, as a host would.
    int pollsUntilReady()
    {
        int polls = 0;
        while (status() & 0x01)
            ++polls;
        return polls;
    }
    Spi spi_;
    FT_HANDLE h_ = nullptr;
};

Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 7);
    return b;
}

} // namespace

TEST_F(FlashModel, IdStatusAndWriteEnableLatch)
{
    EXPECT_EQ(run({0x9F}, 3), (Bytes{0xEF, 0x40, 0x18}));
    EXPECT_EQ(status(), 0x00);
    writeEnable();
    EXPECT_EQ(status(), 0x02);
    run({0x04});
    EXPECT_EQ(status(), 0x00);
    // Chip select released after 7 bits of 0x06: not a whole command, ignored.
    send(h_, spi_.release() + spi_.select() + Bytes{0x13, 0x06, 0x06} + spi_.release());
    EXPECT_EQ(status(), 0x00);
}

TEST_F(FlashModel, ReadAndFastReadWrapAtTheEnd)
{
    const Bytes data = pattern(16, 3);
    ASSERT_EQ(ftsim_flash_write(0, 3, 0xFFF8, data.data(), 8), 0);
    ASSERT_EQ(ftsim_flash_write(0, 3, 0, data.data() + 8, 8), 0);
    EXPECT_EQ(run({0x03, 0x00, 0xFF, 0xF8}, 16), data);
    EXPECT_EQ(run({0x0B, 0x00, 0xFF, 0xF8, 0x00}, 16), data);
}

TEST_F(FlashModel, PageProgramNeedsWelClearsBitsAndWrapsInItsPage)
{
    run({0x02, 0x00, 0x01, 0x00, 0x12});
    EXPECT_EQ(flash(0, 3, 0x100, 1), (Bytes{0xFF})) << "no write enable";
    writeEnable();
    Bytes out{0x02, 0x00, 0x01, 0xFE};
    out = out + Bytes{0xF0, 0x0F, 0x3C, 0xAA}; // 0x1FE, 0x1FF, then wraps to 0x100, 0x101
    run(out);
    EXPECT_EQ(status() & 0x03, 0x03); // busy, latch still shown
    EXPECT_GT(pollsUntilReady(), 0);
    EXPECT_EQ(status(), 0x00);
    EXPECT_EQ(flash(0, 3, 0x1FE, 2), (Bytes{0xF0, 0x0F}));
    EXPECT_EQ(flash(0, 3, 0x100, 2), (Bytes{0x3C, 0xAA}));
    EXPECT_EQ(flash(0, 3, 0x200, 1), (Bytes{0xFF}));
    writeEnable();
    run({0x02, 0x00, 0x01, 0x00, 0xC3}); // programming only clears bits
    pollsUntilReady();
    EXPECT_EQ(flash(0, 3, 0x100, 1), (Bytes{0x00}));
}

TEST_F(FlashModel, CommandsWhileBusyAreIgnored)
{
    writeEnable();
    run({0x02, 0x00, 0x00, 0x00, 0x00});
    writeEnable(); // ignored: busy
    run({0x03, 0x00, 0x00, 0x00}, 1);
    EXPECT_EQ(run({0x9F}, 3), (Bytes{0xFF, 0xFF, 0xFF}));
    // 100 us at 1 MHz is a few status polls of 16 clocks each.
    const int polls = pollsUntilReady();
    EXPECT_GE(polls, 1);
    EXPECT_LE(polls, 8);
    EXPECT_EQ(status() & 0x02, 0x00);
}

TEST_F(FlashModel, SectorAndChipEraseSetTheirRangeToFf)
{
    const Bytes zeros(0x10000, 0x00);
    const struct {
        Bytes command;
        uint32_t start, length;
    } cases[] = {
        {{0x20, 0x00, 0x23, 0x45}, 0x2000, 0x1000},
        {{0xD8, 0x00, 0x12, 0x34}, 0x0000, 0x10000},
        {{0xC7}, 0, 0x10000},
        {{0x60}, 0, 0x10000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.command));
        ASSERT_EQ(ftsim_flash_write(0, 3, 0, zeros.data(), uint32_t(zeros.size())), 0);
        run(c.command);
        EXPECT_EQ(flash(0, 3, 0, 0x10000), zeros) << "no write enable";
        writeEnable();
        run(c.command);
        pollsUntilReady();
        const Bytes after = flash(0, 3, 0, 0x10000);
        for (uint32_t i = 0; i < after.size(); ++i)
            if (after[i] != ((i >= c.start && i < c.start + c.length) ? 0xFF : 0x00))
                FAIL() << "byte " << i << " is " << int(after[i]);
    }
}

TEST_F(FlashModel, ContentsLoadAndSaveAsFiles)
{
    const std::string path = testing::TempDir() + "ftsim_flash.bin";
    const Bytes data = pattern(1000, 9);
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    }
    ASSERT_EQ(ftsim_flash_load(0, 3, path.c_str()), 0) << ftsim_last_error();
    EXPECT_EQ(run({0x03, 0x00, 0x00, 0x00}, 1000), data);
    EXPECT_EQ(flash(0, 3, 1000, 1), (Bytes{0xFF}));
    writeEnable();
    run({0x02, 0x00, 0x10, 0x00, 0x00});
    ASSERT_EQ(ftsim_flash_save(0, 3, path.c_str()), 0) << ftsim_last_error();
    std::ifstream in(path, std::ios::binary);
    const Bytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(saved.size(), 0x10000u);
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 1000), data);
    EXPECT_EQ(saved[0x1000], 0x00);

    const std::string spec = "FT232H 4=flash(size=64K,id=C22017,file=" + path + ")";
    topology(spec.c_str());
    EXPECT_EQ(flash(0, 4, 0x1000, 1), (Bytes{0x00}));
    EXPECT_EQ(ftsim_set_topology(("FT232H 4=flash(size=4K,file=" + path + ")").c_str()), -1)
        << "file too large";
    std::remove(path.c_str());
}

TEST_F(FlashModel, CustomIdAndControlErrors)
{
    topology("FT232H 5=flash(id=C22017,cs=high,mode=3) 6=regs");
    FT_HANDLE h = openMpsse();
    send(h, {0x80, 0x01, 0x6B, 0x80, 0x21, 0x6B, 0x11, 0x00, 0x00, 0x9F, 0x20, 0x02, 0x00, 0x80, 0x01, 0x6B});
    EXPECT_EQ(receive(h, 3), (Bytes{0xC2, 0x20, 0x17}));
    uint8_t b = 0;
    EXPECT_EQ(ftsim_flash_read(0, 6, 0, &b, 1), -1); // a register device is no flash
    EXPECT_EQ(ftsim_flash_read(0, 5, 0xFFFFFF, &b, 2), -1);
    EXPECT_EQ(ftsim_regs_read(0, 5, 0, &b), -1);
    EXPECT_EQ(ftsim_flash_read(0, 7, 0, &b, 1), -1);
}

// The register device: 0x02 address data... writes, 0x03 address reads.
TEST_F(FlashModel, RegisterDeviceReadsAndWrites)
{
    topology("FT2232H B.4=regs(mode=1)");
    FT_HANDLE h = openMpsse(1);
    const Bytes sel{0x80, 0x00, 0x13}, rel{0x80, 0x10, 0x13};
    send(h, sel + Bytes{0x10, 0x04, 0x00, 0x02, 0xFE, 0x11, 0x22, 0x33} + rel);
    uint8_t v = 0;
    ASSERT_EQ(ftsim_regs_read(1, 4, 0xFF, &v), 0);
    EXPECT_EQ(v, 0x22); // 0xFE, 0xFF, then wraps to 0x00
    ASSERT_EQ(ftsim_regs_read(1, 4, 0x00, &v), 0);
    EXPECT_EQ(v, 0x33);
    ASSERT_EQ(ftsim_regs_write(1, 4, 0x01, 0x44), 0);
    send(h, sel + Bytes{0x10, 0x01, 0x00, 0x03, 0xFF, 0x24, 0x02, 0x00} + rel);
    EXPECT_EQ(receive(h, 3), (Bytes{0x22, 0x33, 0x44}));
}
