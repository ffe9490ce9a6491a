/*
 * Keeps the panel's copy of the instrument's state in step with a plug-in reached only through
 * port writes and atom messages. values_ holds the program parameters as the panel knows them and
 * ports_ what the host's controls are believed to hold; comparing with both keeps a change from
 * bouncing back and forth. Incoming events pass through portEvent to panelHears or pluginMessage.
 * Outgoing changes leave through writeControl for controls and through send for the rest.
 */
#include "formats/lv2/ui/remote_editor_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "editor/synth_editor.h"
#include "formats/lv2/lv2_ports.h"
#include "library/catalogue.h"
#include "library/install_path.h"
#include "library/launcher.h"
#include "library/sample_set_loader.h"
#include "library/soundpacks.h"

namespace veltrane::lv2 {

namespace {

constexpr uint32_t kControlFormat = 0;  // a float, as the UI extension defines format 0
constexpr std::size_t kMessageBytes = 256;

// NaN marks a port not heard of yet. It never equals itself, so without the second test an unknown
// value would count as a change against another unknown one.
bool sameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

RemoteEditorHost::RemoteEditorHost(const LV2_URID_Map* map, LV2UI_Write_Function write, LV2UI_Controller controller)
    : map_(map), write_(write), controller_(controller), uris_(map) {
    lv2_atom_forge_init(&forge_, const_cast<LV2_URID_Map*>(map_));
    // Nothing is known until the plug-in or the host tells.
    ports_.fill(std::numeric_limits<float>::quiet_NaN());
    // The folder comes first, as the notice and the catalogue are both read from it. It is set
    // only here.
    installFolder_ = readInstallPath();
    notice_ = missingLibraryNotice(installFolder_);
    library_ = std::make_unique<SampleLibrary>();
    library_->readCatalogue(installFolder_);
}

RemoteEditorHost::~RemoteEditorHost() = default;

void RemoteEditorHost::portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (!buffer) return;
    // Control ports carry the same numbers as the parameters, so the port serves directly as the
    // index.
    if (format == kControlFormat && port < kParamCount && size == sizeof(float)) {
        float value = 0.0f;
        // Copied rather than cast, so the alignment of the host's buffer does not matter.
        std::memcpy(&value, buffer, sizeof value);
        const auto index = static_cast<std::size_t>(port);
        // The host's echo of a write of ours, or its value unchanged.
        if (sameValue(value, ports_[index])) return;
        ports_[index] = value;
        // The port's value is recorded above even when the panel already shows it. Parameters from
        // kProgramParamCount up have no copy in values_ and are passed on.
        if (port < kProgramParamCount && sameValue(value, values_[index])) return;
        panelHears(static_cast<int>(port), value);
        return;
    }
    if (format == uris_.atomEventTransfer && port == kNotifyOutPort && size >= sizeof(LV2_Atom)) {
        const auto* atom = static_cast<const LV2_Atom*>(buffer);
        // The body must fit as well as the header: with an 8-byte header, an atom of size 24 needs
        // a buffer of at least 32 bytes.
        if (sizeof(LV2_Atom) + atom->size <= size) pluginMessage(readMessage(uris_, atom));
    }
}

// What the instrument's setParameter does for its view: the value stored, then
// the panel told, where the control moves and the actions run.
void RemoteEditorHost::panelHears(int index, float value) {
    if (index >= 0 && index < kProgramParamCount) values_[static_cast<std::size_t>(index)] = value;
    if (!editor_) return;
    if (index < kProgramParamCount) editor_->postUpdate();
    editor_->setParameter(index, value);
}

void RemoteEditorHost::pluginMessage(const Message& message) {
    switch (message.kind) {
        case MessageKind::kParameter:
            if (message.number < 0 || message.number >= kProgramParamCount) return;
            // Suppose both copies hold 0.2 and the instrument reports 0.7: the panel moves, then
            // the control is written. The host's echo of 0.7 matches ports_ and portEvent drops
            // it.
            if (!sameValue(message.value, values_[static_cast<std::size_t>(message.number)]))
                panelHears(message.number, message.value);
            // The host's control follows the instrument, so that the user's next
            // value there is a change even where it equals the port's old one.
            if (!sameValue(message.value, ports_[static_cast<std::size_t>(message.number)]))
                writeControl(message.number, message.value);
            break;
        case MessageKind::kProgram:
            // A repeat of the number applyProgram has already stored does not make the editor
            // follow again.
            if (message.number < 0 || message.number >= kProgramCount || message.number == program_) return;
            program_ = message.number;
            if (editor_) editor_->followProgram(program_);
            break;
        case MessageKind::kProgramNames: {
            const int group = message.number;
            if (group < 0 || group >= kGroupCount) return;
            const auto* bytes = static_cast<const char*>(message.bytes);
            // Whole name records only, and no more than one group holds. A shorter message leaves
            // the remaining names as they were.
            const std::size_t count = std::min<std::size_t>(message.size / kProgramNameBytes, kProgramsPerGroup);
            for (std::size_t slot = 0; slot < count; ++slot) {
                auto& name = names_[static_cast<std::size_t>(group * kProgramsPerGroup) + slot];
                std::memcpy(name.data(), bytes + slot * kProgramNameBytes, kProgramNameBytes);
                // Ends the name even if the message filled every byte.
                name.back() = '\0';
            }
            if (editor_ && editor_->patchMenu && editor_->patchMenu->listedGroup() == group)
                editor_->patchMenu->loadGroupNames(group);
            break;
        }
        default: break;
    }
}

// Forges one message into a stack buffer and writes it to the events port; nothing is sent when
// write reports failure. forge_ keeps pointing at that buffer after the return, so forging has to
// go through here, where a fresh one is set each time.
template <typename Write>
void RemoteEditorHost::send(Write write) {
    alignas(LV2_Atom) uint8_t buffer[kMessageBytes];
    lv2_atom_forge_set_buffer(&forge_, buffer, sizeof buffer);
    if (!write()) return;
    const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer);
    write_(controller_, kEventsInPort, static_cast<uint32_t>(sizeof(LV2_Atom) + atom->size), uris_.atomEventTransfer,
           atom);
}

void RemoteEditorHost::requestRefresh() {
    send([&] { return writeRefresh(forge_, uris_); });
}

void RemoteEditorHost::writeControl(int index, float value) {
    // Recorded before the write, so a host that reports the value back from inside write_ finds it
    // known already.
    ports_[static_cast<std::size_t>(index)] = value;
    write_(controller_, static_cast<uint32_t>(index), sizeof value, kControlFormat, &value);
}

float RemoteEditorHost::getParameter(int index) {
    return index >= 0 && index < kProgramParamCount ? values_[static_cast<std::size_t>(index)] : 0.0f;
}

// Writes the port even when the value is unchanged, and also takes the parameters beyond
// kProgramParamCount, which storeParameter refuses.
void RemoteEditorHost::setParameterAutomated(int index, float value) {
    if (index < 0 || index >= kParamCount) return;
    writeControl(index, value);
    panelHears(index, value);
}

// Updates the copy and the host's control without calling the editor back.
void RemoteEditorHost::storeParameter(int index, float value) {
    if (index < 0 || index >= kProgramParamCount) return;
    if (sameValue(value, values_[static_cast<std::size_t>(index)])) return;
    values_[static_cast<std::size_t>(index)] = value;
    writeControl(index, value);
}

std::string RemoteEditorHost::programName(int program) {
    if (program < 0 || program >= kProgramCount) return {};
    const auto& name = names_[static_cast<std::size_t>(program)];
    return std::string(name.data(), strnlen(name.data(), name.size()));
}

void RemoteEditorHost::renameProgram(std::string_view name) {
    const std::size_t length = strnlen(name.data(), std::min<std::size_t>(name.size(), kProgramNameMax));
    auto& held = names_[static_cast<std::size_t>(program_)];
    // Cleared first so that no tail of a longer name remains: "Pad" copied over "Brass" would
    // otherwise read "Padss".
    held.fill('\0');
    std::memcpy(held.data(), name.data(), length);
    send([&] { return writeRename(forge_, uris_, std::string_view(held.data(), length)); });
}

// The number is stored at once and the editor is not called.
void RemoteEditorHost::applyProgram(int program) {
    if (program < 0 || program >= kProgramCount) return;
    program_ = program;
    send([&] { return writeProgram(forge_, uris_, program); });
}

void RemoteEditorHost::allNotesOff() {
    send([&] { return writeCommand(forge_, uris_, Command::kAllNotesOff); });
}

void RemoteEditorHost::resetEngine() {
    send([&] { return writeCommand(forge_, uris_, Command::kResetEngine); });
}

void RemoteEditorHost::clearLearnCaptures() {
    send([&] { return writeCommand(forge_, uris_, Command::kClearLearnCaptures); });
}

void RemoteEditorHost::learnAssign(int index) {
    send([&] { return writeCommand(forge_, uris_, Command::kLearnAssign, index); });
}

bool RemoteEditorHost::soundpackPresent(int soundpack) { return veltrane::soundpackPresent(installFolder_, soundpack); }

bool RemoteEditorHost::sampleSetAvailable(int set) { return SampleLibrary::sampleSetAvailable(installFolder_, set); }

std::string RemoteEditorHost::setDisplayName(int set) { return library_->setDisplayName(set); }

std::string RemoteEditorHost::soundpackLabel(int set) { return SampleLibrary::soundpackLabel(set); }

// The namespace is spelled out because the bare name would find this method and call it without
// end.
void RemoteEditorHost::openManual() { veltrane::openManual(); }

void RemoteEditorHost::runUpdateTool() { veltrane::runUpdateTool(); }

}  // namespace veltrane::lv2
