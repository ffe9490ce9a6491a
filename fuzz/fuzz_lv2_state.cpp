// The LV2 state a host restores: the bank and the program under their keys,
// each with any bytes, any size and any type the host's store hands back, or
// missing (a preset holds only the program); then notes on what was restored,
// and the state saved and restored again.

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <lv2/midi/midi.h>

#include "formats/lv2/lv2_plugin.h"
#include "formats/lv2/messages.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/install_library.h"
#include "library/program_files.h"

using namespace veltrane;
using veltrane::fuzz::check;

namespace {

constexpr uint32_t kBlock = 512;

// What one retrieve answers for a key: nothing, or bytes of some type.
struct StoredValue {
    bool present = false;
    std::vector<unsigned char> bytes;
    uint32_t type = 0;
};

// The host: a URID map, a worker that works at once, the ports, and the
// saved state under its keys. One per process, like the plug-in it holds.
class Lv2Host {
public:
    static Lv2Host& shared() {
        static Lv2Host& host = *new Lv2Host;
        return host;
    }

    lv2::Lv2Plugin& plugin() { return *plugin_; }
    // Every sample run since startInput, folded together.
    uint64_t fingerprint() const { return fingerprint_; }
    const lv2::Uris& uris() const { return uris_; }

    // Back to the state the plug-in's construction left, through its own calls.
    void startInput() {
        SynthPlugin& instrument = plugin_->instrument();
        if (std::memcmp(instrument.programs().data(), startBank_.data(), startBank_.size()) != 0)
            instrument.setState(startBank_.data(), static_cast<int32_t>(startBank_.size()), false);
        instrument.startOver();
        fingerprint_ = 0xcbf29ce484222325ull;
        restoreFrom(nothing_, nothing_);  // the ports' values taken in, the panel's view marked unsent
    }

    LV2_State_Status restoreFrom(const StoredValue& bank, const StoredValue& program) {
        answers_[uris_.bankKey] = &bank;
        answers_[uris_.programKey] = &program;
        const LV2_State_Status status = plugin_->restore(&Lv2Host::retrieve, this);
        answers_.clear();
        return status;
    }

    // save into `saved` (key -> value).
    LV2_State_Status save() {
        saved_.clear();
        return plugin_->save(&Lv2Host::store, this);
    }
    const StoredValue& saved(LV2_URID key) { return saved_[key]; }

    // One block with the MIDI events at their frames.
    void run(const std::vector<std::pair<uint32_t, std::array<uint8_t, 3>>>& midi) {
        writeSequence(midi);
        static constexpr uint32_t kUnwritten = 0x7FA5A5A5u;
        std::fill(left_.begin(), left_.end(), std::bit_cast<float>(kUnwritten));
        std::fill(right_.begin(), right_.end(), std::bit_cast<float>(kUnwritten));
        plugin_->run(kBlock);
        for (uint32_t i = 0; i < kBlock; ++i)
            for (const float v : {left_[i], right_[i]})
                fingerprint_ = (fingerprint_ ^ std::bit_cast<uint32_t>(v)) * 0x100000001b3ull;
        for (uint32_t i = 0; i < kBlock; ++i)
            check(std::bit_cast<uint32_t>(left_[i]) != kUnwritten && std::bit_cast<uint32_t>(right_[i]) != kUnwritten,
                  "a frame of the block left unwritten");
    }

private:
    Lv2Host() : uris_(&map_) {
        plugin_ = lv2::Lv2Plugin::create(44100.0, features_);
        check(plugin_ != nullptr, "no plug-in for a host with a URID map");
        plugin_->connectPort(lv2::kEventsInPort, events_.data());
        plugin_->connectPort(lv2::kLeftOutPort, left_.data());
        plugin_->connectPort(lv2::kRightOutPort, right_.data());
        const std::span<const uint8_t> bank = plugin_->instrument().getState(false);
        startBank_.assign(bank.begin(), bank.end());
        check(startBank_.size() == kBankImageBytes, "no bank to start from");
    }

    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
        auto& ids = *static_cast<std::map<std::string, LV2_URID>*>(handle);
        const auto [it, added] = ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1));
        return it->second;
    }

    static const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
        auto& host = *static_cast<Lv2Host*>(handle);
        const auto it = host.answers_.find(key);
        if (it == host.answers_.end() || !it->second->present) return nullptr;
        const StoredValue& value = *it->second;
        *size = value.bytes.size();
        *type = value.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        // An empty value still answers a pointer, as a host's store may.
        return value.bytes.empty() ? static_cast<const void*>(&host) : value.bytes.data();
    }

    static LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                                  uint32_t) {
        auto& host = *static_cast<Lv2Host*>(handle);
        StoredValue& slot = host.saved_[key];
        slot.present = true;
        slot.type = type;
        const auto* bytes = static_cast<const unsigned char*>(value);
        slot.bytes.assign(bytes, bytes + size);
        return LV2_STATE_SUCCESS;
    }

    // The worker at once, on the audio thread's call: the load ends in the
    // block that asked for it, whatever the timing.
    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
        return static_cast<Lv2Host*>(handle)->plugin_->work(size, data);
    }

    // An atom sequence of MIDI events in the events port's buffer.
    void writeSequence(const std::vector<std::pair<uint32_t, std::array<uint8_t, 3>>>& midi) {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(events_.data());
        sequence->atom.type = uris_.atomSequence;
        sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
        sequence->body.unit = 0;
        sequence->body.pad = 0;
        for (const auto& [frame, bytes] : midi) {
            auto* event =
                reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<uint8_t*>(&sequence->body) + sequence->atom.size);
            event->time.frames = frame;
            event->body.type = uris_.midiEvent;
            event->body.size = 3;
            std::memcpy(event + 1, bytes.data(), 3);
            sequence->atom.size += static_cast<uint32_t>(lv2_atom_pad_size(sizeof(LV2_Atom_Event) + 3));
        }
    }

    std::map<std::string, LV2_URID> ids_;
    LV2_URID_Map map_{&ids_, &Lv2Host::mapUri};
    LV2_Worker_Schedule schedule_{this, &Lv2Host::scheduleWork};
    LV2_Feature mapFeature_{LV2_URID__map, &map_};
    LV2_Feature workerFeature_{LV2_WORKER__schedule, &schedule_};
    const LV2_Feature* features_[3] = {&mapFeature_, &workerFeature_, nullptr};
    lv2::Uris uris_;
    std::unique_ptr<lv2::Lv2Plugin> plugin_;
    std::vector<uint8_t> startBank_;
    std::vector<uint64_t> events_ = std::vector<uint64_t>(512);  // 4 kB, 8-byte aligned
    std::vector<float> left_ = std::vector<float>(kBlock);
    std::vector<float> right_ = std::vector<float>(kBlock);
    std::map<uint32_t, const StoredValue*> answers_;
    std::map<uint32_t, StoredValue> saved_;
    const StoredValue nothing_;
    uint64_t fingerprint_ = 0;
};

// The type a stored value claims: mostly the one the plug-in saves, else
// another of its URIDs or a number no map gave.
uint32_t typeOf(FuzzedDataProvider& in, const lv2::Uris& uris, uint32_t right) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: return uris.atomString;
        case 1: return uris.atomInt == right ? uris.atomChunk : uris.atomInt;
        case 2: return in.ConsumeIntegral<uint32_t>();
        default: return right;
    }
}

void runOne(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Lv2Host& host = Lv2Host::shared();
    host.startInput();
    const lv2::Uris& uris = host.uris();

    StoredValue bank, program;
    program.present = in.ConsumeIntegralInRange<int>(0, 7) != 0;
    program.type = typeOf(in, uris, uris.atomInt);
    const int programShape = in.ConsumeIntegralInRange<int>(0, 7);
    if (programShape == 0)
        program.bytes = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<int>(0, 9));
    else {
        // Mostly a number near the store, sometimes any at all.
        const int32_t number = programShape < 6 ? in.ConsumeIntegralInRange<int32_t>(-2, kProgramCount + 1)
                                                : in.ConsumeIntegral<int32_t>();
        program.bytes.resize(sizeof number);
        std::memcpy(program.bytes.data(), &number, sizeof number);
    }
    bank.present = in.ConsumeIntegralInRange<int>(0, 7) != 0;
    bank.type = typeOf(in, uris, uris.atomChunk);
    const int bankShape = in.ConsumeIntegralInRange<int>(0, 2);
    const std::vector<unsigned char> bytes = in.ConsumeRemainingBytes<unsigned char>();
    // As given, or a short input repeated to a whole bank or one byte past it.
    bank.bytes = bankShape == 0 ? bytes : fuzz::tiled(bytes.data(), bytes.size(), kBankImageBytes + (bankShape - 1));

    const int before = host.plugin().instrument().currentProgram();
    check(host.restoreFrom(bank, program) == LV2_STATE_SUCCESS, "a restore refused");
    SynthPlugin& instrument = host.plugin().instrument();
    const int current = instrument.currentProgram();
    check(current >= 0 && current < kProgramCount, "a program outside the store");
    int32_t asked = -1;
    const bool programTaken = program.present && program.type == uris.atomInt && program.bytes.size() == sizeof asked;
    if (programTaken) std::memcpy(&asked, program.bytes.data(), sizeof asked);
    const bool inStore = asked >= 0 && asked < kProgramCount;
    check(current == (programTaken && inStore ? asked : before), "the restored program is not the one saved");

    // Play what was restored: the set loads through the worker, then a chord.
    for (int block = 0; block < 8; ++block) {
        if (block == 4)
            host.run({{0, {0x90, 48, 127}}, {10, {0x90, 60, 90}}, {100, {0x90, 67, 40}}});
        else
            host.run({});
    }

    // Saved, it gives back the bank it holds and its program; restored from
    // that, it saves the same again.
    check(host.save() == LV2_STATE_SUCCESS, "a save refused");
    const StoredValue savedBank = host.saved(uris.bankKey);
    const StoredValue savedProgram = host.saved(uris.programKey);
    check(savedBank.present && savedBank.type == uris.atomChunk && savedBank.bytes.size() == kBankImageBytes,
          "the saved bank is not a bank");
    check(savedProgram.present && savedProgram.type == uris.atomInt && savedProgram.bytes.size() == sizeof(int32_t),
          "the saved program is not a number");
    const bool bankTaken = bank.present && bank.type == uris.atomChunk && !bank.bytes.empty();
    if (bankTaken) {
        const std::size_t taken = std::min(bank.bytes.size(), kBankImageBytes);
        check(std::memcmp(savedBank.bytes.data(), bank.bytes.data(), taken) == 0,
              "the saved bank is not the restored one");
    }
    check(host.restoreFrom(savedBank, savedProgram) == LV2_STATE_SUCCESS, "its own state refused");
    check(host.save() == LV2_STATE_SUCCESS, "a second save refused");
    check(host.saved(uris.bankKey).bytes == savedBank.bytes && host.saved(uris.programKey).bytes == savedProgram.bytes,
          "its own state does not survive a round trip");
    host.run({});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::installLibrary();
    Lv2Host::shared();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::runInput([&] { runOne(data, size); }, [] { return Lv2Host::shared().fingerprint(); });
}
