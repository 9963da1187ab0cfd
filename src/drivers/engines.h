// Connects the engines to the parts that do not know them: the engine table that the drivers,
// the preview and drive discovery consult, and the drive tree's rediscovery.
// Both front ends call it once at start-up.
#pragma once

namespace kv::drivers {
void InstallEngines();
}
