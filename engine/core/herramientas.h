// The engine's shared utilities: the record value `Valor` with its one JSON writer and reader, Python-style
// rounding and texts, atomic writers, the sweep of partial files, tool lookup, start-up checks and pack references.
//
// Each part has its own header; this one includes them all, for the callers that use several.
#pragma once

#include "core/argumentos.h"
#include "core/atomico.h"
#include "core/json.h"
#include "core/programas.h"
#include "core/sha1.h"
#include "core/texto.h"
#include "core/valor.h"
