#pragma once

#include <cstdint>
#include <string_view>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

namespace veltrane::lv2 {

// The atom messages between the plug-in and its panel. The panel writes its
// messages to the events port (beside the MIDI); the plug-in answers on the
// notify port. Nothing else crosses: no pointer, no shared memory.
//   panel -> plug-in: Program (select), Rename, Command, Refresh (send everything)
//   plug-in -> panel: Parameter (an instrument value), Program (the current
//   one), ProgramNames (one group's 64 names)
struct Uris {
    LV2_URID atomChunk, atomFloat, atomInt, atomObject, atomSequence, atomString, atomEventTransfer;
    LV2_URID midiEvent;
    LV2_URID parameterMessage, programMessage, programNamesMessage, renameMessage, commandMessage, refreshMessage;
    LV2_URID index, value, program, group, names, name, command;
    LV2_URID bankKey, programKey;

    explicit Uris(const LV2_URID_Map* map);
};

enum class Command : int32_t { kAllNotesOff = 1, kResetEngine, kClearLearnCaptures, kLearnAssign };

enum class MessageKind { kNone, kParameter, kProgram, kProgramNames, kRename, kCommand, kRefresh };

// One message read back: which fields count depends on the kind.
struct Message {
    MessageKind kind = MessageKind::kNone;
    int32_t number = 0;    // index, program, group or command
    int32_t argument = 0;  // a command's parameter index
    float value = 0.0f;
    const void* bytes = nullptr;  // names (a chunk) or a name (text, not terminated)
    uint32_t size = 0;
};

// Each writes one object at the forge's position; false when it did not fit.
bool writeParameter(LV2_Atom_Forge& forge, const Uris& uris, int32_t index, float value);
bool writeProgram(LV2_Atom_Forge& forge, const Uris& uris, int32_t program);
bool writeProgramNames(LV2_Atom_Forge& forge, const Uris& uris, int32_t group, const void* names, uint32_t size);
bool writeRename(LV2_Atom_Forge& forge, const Uris& uris, std::string_view name);
bool writeCommand(LV2_Atom_Forge& forge, const Uris& uris, Command command, int32_t argument = 0);
bool writeRefresh(LV2_Atom_Forge& forge, const Uris& uris);

// What an atom holds; kNone for anything else or a message missing a field.
Message readMessage(const Uris& uris, const LV2_Atom* atom);

}  // namespace veltrane::lv2
