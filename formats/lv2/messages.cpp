/*
 * Encodes and decodes the atom objects that the plug-in and its panel exchange. Uris maps each URI
 * to the host's number once, and the writers and readMessage then compare and write those numbers
 * alone. A writer opens an object, adds key and value pairs and closes it; readMessage looks the
 * same keys up again and checks their types before it uses them. Both ends must agree on the keys
 * and types, so a change to a writer needs its match in the reader.
 */
#include "formats/lv2/messages.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>

#include <string>

namespace veltrane::lv2 {

namespace {

std::string ours(const char* name) { return std::string("urn:quillfen:veltrane#") + name; }

LV2_URID mapped(const LV2_URID_Map* map, const char* uri) { return map->map(map->handle, uri); }
// The temporary string lives until the end of the full expression, so its characters stay valid
// during the host's map call.
LV2_URID mappedOurs(const LV2_URID_Map* map, const char* name) { return mapped(map, ours(name).c_str()); }

// Writes an object of `type` whose body `fill` forges; false when out of room.
template <typename Fill>
bool writeObject(LV2_Atom_Forge& forge, LV2_URID type, Fill fill) {
    // The frame lets the forge add the size of each later write to the object's header. The pop
    // runs even when the body did not fit, so that the forge's stack of open frames stays
    // balanced.
    LV2_Atom_Forge_Frame frame;
    if (!lv2_atom_forge_object(&forge, &frame, 0, type)) return false;
    const bool fitted = fill();
    lv2_atom_forge_pop(&forge, &frame);
    return fitted;
}

bool intProperty(LV2_Atom_Forge& forge, LV2_URID key, int32_t value) {
    return lv2_atom_forge_key(&forge, key) && lv2_atom_forge_int(&forge, value);
}

}  // namespace

// Maps everything up front, because building the strings allocates and mapping is not meant for
// the audio thread. The program property and programKey come from the same URI and so hold the
// same number; one is used inside messages, the other as a state key.
Uris::Uris(const LV2_URID_Map* map)
    : atomChunk(mapped(map, LV2_ATOM__Chunk)),
      atomFloat(mapped(map, LV2_ATOM__Float)),
      atomInt(mapped(map, LV2_ATOM__Int)),
      atomObject(mapped(map, LV2_ATOM__Object)),
      atomSequence(mapped(map, LV2_ATOM__Sequence)),
      atomString(mapped(map, LV2_ATOM__String)),
      atomEventTransfer(mapped(map, LV2_ATOM__eventTransfer)),
      midiEvent(mapped(map, LV2_MIDI__MidiEvent)),
      parameterMessage(mappedOurs(map, "Parameter")),
      programMessage(mappedOurs(map, "Program")),
      programNamesMessage(mappedOurs(map, "ProgramNames")),
      renameMessage(mappedOurs(map, "Rename")),
      commandMessage(mappedOurs(map, "Command")),
      refreshMessage(mappedOurs(map, "Refresh")),
      index(mappedOurs(map, "index")),
      value(mappedOurs(map, "value")),
      program(mappedOurs(map, "program")),
      group(mappedOurs(map, "group")),
      names(mappedOurs(map, "names")),
      name(mappedOurs(map, "name")),
      command(mappedOurs(map, "command")),
      bankKey(mappedOurs(map, "bank")),
      programKey(mappedOurs(map, "program")) {}

bool writeParameter(LV2_Atom_Forge& forge, const Uris& uris, int32_t index, float value) {
    // The chain stops at the first write that finds no room, and that false reaches the caller
    // through writeObject.
    return writeObject(forge, uris.parameterMessage, [&] {
        return intProperty(forge, uris.index, index) && lv2_atom_forge_key(&forge, uris.value) &&
               lv2_atom_forge_float(&forge, value);
    });
}

bool writeProgram(LV2_Atom_Forge& forge, const Uris& uris, int32_t program) {
    return writeObject(forge, uris.programMessage, [&] { return intProperty(forge, uris.program, program); });
}

bool writeProgramNames(LV2_Atom_Forge& forge, const Uris& uris, int32_t group, const void* names, uint32_t size) {
    return writeObject(forge, uris.programNamesMessage, [&] {
        // The chunk is written in two steps, a header announcing the size and then the bytes,
        // which the forge pads to a multiple of 8. A block of 1536 bytes needs no padding.
        return intProperty(forge, uris.group, group) && lv2_atom_forge_key(&forge, uris.names) &&
               lv2_atom_forge_atom(&forge, size, uris.atomChunk) && lv2_atom_forge_write(&forge, names, size);
    });
}

// The forge appends a zero and counts it in the atom's size: a name of 3 characters is stored with
// size 4, and readMessage takes the one off again.
bool writeRename(LV2_Atom_Forge& forge, const Uris& uris, std::string_view name) {
    return writeObject(forge, uris.renameMessage, [&] {
        return lv2_atom_forge_key(&forge, uris.name) &&
               lv2_atom_forge_string(&forge, name.data(), static_cast<uint32_t>(name.size()));
    });
}

bool writeCommand(LV2_Atom_Forge& forge, const Uris& uris, Command command, int32_t argument) {
    return writeObject(forge, uris.commandMessage, [&] {
        // The argument travels under the index key and is written even when it is 0.
        return intProperty(forge, uris.command, static_cast<int32_t>(command)) &&
               intProperty(forge, uris.index, argument);
    });
}

bool writeRefresh(LV2_Atom_Forge& forge, const Uris& uris) {
    // An object without properties, since its type says it all.
    return writeObject(forge, uris.refreshMessage, [] { return true; });
}

// Returns kNone unless the type and the needed fields match. Names and text are not copied: the
// result points into the atom and is valid only as long as the atom is.
Message readMessage(const Uris& uris, const LV2_Atom* atom) {
    Message out;
    // The size is checked before the object's type is read from the body, so a short atom is not
    // read past its end.
    if (!atom || atom->type != uris.atomObject || atom->size < sizeof(LV2_Atom_Object_Body)) return out;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
    const LV2_Atom* index = nullptr;
    const LV2_Atom* value = nullptr;
    const LV2_Atom* program = nullptr;
    const LV2_Atom* group = nullptr;
    const LV2_Atom* names = nullptr;
    const LV2_Atom* name = nullptr;
    const LV2_Atom* command = nullptr;
    // Keys that the object lacks leave their pointers null; the final 0 ends the argument list.
    lv2_atom_object_get(object, uris.index, &index, uris.value, &value, uris.program, &program, uris.group, &group,
                        uris.names, &names, uris.name, &name, uris.command, &command, 0);
    // Type and size are both tested before intOf reads the body, so intOf must follow a successful
    // isInt.
    const auto isInt = [&](const LV2_Atom* a) { return a && a->type == uris.atomInt && a->size >= sizeof(int32_t); };
    const auto intOf = [](const LV2_Atom* a) { return reinterpret_cast<const LV2_Atom_Int*>(a)->body; };
    const LV2_URID type = object->body.otype;
    if (type == uris.parameterMessage && isInt(index) && value && value->type == uris.atomFloat &&
        value->size >= sizeof(float)) {
        out = {MessageKind::kParameter, intOf(index), 0, reinterpret_cast<const LV2_Atom_Float*>(value)->body};
    } else if (type == uris.programMessage && isInt(program)) {
        out = {MessageKind::kProgram, intOf(program)};
    } else if (type == uris.programNamesMessage && isInt(group) && names && names->type == uris.atomChunk) {
        out = {MessageKind::kProgramNames, intOf(group), 0, 0.0f, LV2_ATOM_BODY_CONST(names), names->size};
    } else if (type == uris.renameMessage && name && name->type == uris.atomString) {
        // The body ends in a zero that is not part of the name.
        const uint32_t length = name->size > 0 ? name->size - 1 : 0;
        out = {MessageKind::kRename, 0, 0, 0.0f, LV2_ATOM_BODY_CONST(name), length};
    } else if (type == uris.commandMessage && isInt(command)) {
        // The index is optional here: a command without one, or with one of another type, gets
        // argument 0.
        out = {MessageKind::kCommand, intOf(command), isInt(index) ? intOf(index) : 0};
    } else if (type == uris.refreshMessage) {
        out.kind = MessageKind::kRefresh;
    }
    return out;
}

}  // namespace veltrane::lv2
