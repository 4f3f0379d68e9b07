// The analyzer's own pieces: its phases, stages, records and helpers, shared by the module's files and its tests,
// by topic in analysis/rushscan/*.h; this header includes them all. What other modules call is in analysis/rushscan.h.
#pragma once

#include "analysis/rushscan/tiempos.h"
#include "analysis/rushscan/calidad.h"
#include "analysis/rushscan/deteccion.h"
#include "analysis/rushscan/corrida.h"
#include "analysis/rushscan/etapas.h"
#include "analysis/rushscan/transcripcion.h"
#include "analysis/rushscan/ayudas.h"
