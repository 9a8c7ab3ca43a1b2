// A hostile but legal caller of every public call: seeded random sequences
// over the whole of qv.h, with handle pools (live, deleted, of another kind,
// 0, -1, huge), extreme integers, NaN and infinity, null, empty and 64 KiB
// strings, damaged files, and EngineInit / EngineEnd in any order. Each
// result is checked against the call's contract as it comes back.
//
// The gtest drives it from a seeded generator, the libFuzzer target from the
// fuzzer's bytes; both run it in the current folder, which it fills with its
// own small files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the driver's choices come from.
class ChaosSource {
  public:
    virtual ~ChaosSource() = default;
    virtual uint32_t Next() = 0;
    // True once the source has nothing more to give (the run then ends).
    virtual bool Exhausted() const { return false; }
};

// xorshift64*: the same sequence for a seed on every platform.
class ChaosSeeded : public ChaosSource {
  public:
    explicit ChaosSeeded(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next() override {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<uint32_t>((state_ * 0x2545F4914F6CDD1Dull) >> 32);
    }

  private:
    uint64_t state_;
};

// Takes four bytes at a time from a buffer; zeros once it runs out.
class ChaosBytes : public ChaosSource {
  public:
    ChaosBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t Next() override {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | (at_ < size_ ? data_[at_++] : (over_ = true, 0));
        return v;
    }
    bool Exhausted() const override { return over_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool over_ = false;
};

struct ChaosOptions {
    int calls = 2000;       // calls to make (fewer when the source runs out)
    bool hardware = false;  // start with SetHardwareRender(1)
    bool trace = false;     // each call with its arguments on stderr before it is made
    double slowSeconds = 1.0;  // a call that takes longer fails the run
    std::string movieClip;  // a real movie file to open, or "" for none
    std::string fontFile;   // a real font file to load, or "" for none
};

struct ChaosResult {
    std::string failure;    // "" when every call kept its contract
    int calls = 0;          // calls made
    int distinctCalls = 0;  // calls of the table made at least once
    std::string recent;     // the last calls made, with their arguments
};

// Runs one sequence. Leaves the engine ended.
ChaosResult RunChaos(ChaosSource& source, const ChaosOptions& options);

// The names of the calls the driver makes, one per public call.
std::vector<std::string> ChaosCallNames();
