// demo_scene.h - the built-in landscape that `ondex demo` filters: an evening sky with a sun
// and clouds, far mountains, wooded hills and a meadow. Made in code, the same every time.
#pragma once

#include "app/document.h"

namespace ondex {

// An 8-bit RGB document of the given size.
Document MakeDemoScene(int32_t width = 1200, int32_t height = 800);

} // namespace ondex
