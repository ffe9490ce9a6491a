#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "hosting/hosted_plugin.h"

namespace veltrane {

// The capability strings a host commonly asks a plug-in through effCanDo.
const std::vector<std::string>& commonPluginCapabilities();

// Names of the AEffect flag bits that are set, in bit order ("CanReplacing IsSynth").
std::string describeFlags(VstInt32 flags);

// A four-character code as text when all four are printable, else empty.
std::string fourCharText(VstInt32 code);

// Prints what a host sees of an opened plug-in: the descriptor, the identity
// strings, the answers to the common capabilities, the output pins, every
// parameter with its name, label and display, every program name, and the host
// calls the plug-in has made. Asks only; changes no parameter and no program.
void printPluginInfo(HostedPlugin& plugin, std::ostream& out);

}  // namespace veltrane
