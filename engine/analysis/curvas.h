// curvas: the clip curves. Every clip measured once on a fixed time grid (sharpness, exposure, brightness,
// short and long pair shifts, motion and zoom), kept in the project's `curvas.npz`, and shot-window profiles
// made from those curves without reading the video again.
//
// By topic in analysis/curvas/*.h; this header includes them all.
#pragma once

#include "analysis/curvas/curva.h"
#include "analysis/curvas/medicion.h"
#include "analysis/curvas/almacen.h"
#include "analysis/curvas/en_pasada.h"
#include "analysis/curvas/driver.h"
#include "analysis/curvas/perfiles.h"
#include "analysis/curvas/personas.h"
