// Connects the engines to the parts that do not know them (drive discovery's size probe).
// Both front ends call it once at start-up.
#pragma once

namespace kv::drivers {
void InstallEngines();
}
