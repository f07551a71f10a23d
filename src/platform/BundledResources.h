#pragma once

// Registers the icon and font resources compiled into this library. Static
// libraries drop unreferenced resource objects, so every user of the bundled
// files calls this first. Safe to call any number of times, from any thread.
void initBundledResources();
