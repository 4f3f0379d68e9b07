// enlaces: the audio files the user linked to a clip by hand (`audios_enlazados.json`), added to the microphone
// records as recordings measured for that clip.
//
// Least form until the linked-audio work lands: the records are read and written; `con_enlaces` adds nothing yet,
// and the whole-file search and the alignment waveforms fail with "no construido todavía".
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "core/herramientas.h"

namespace vion::enlaces {

using herramientas::Valor;

inline constexpr std::string_view ARCHIVO = "audios_enlazados.json";
// The only version written and read.
inline constexpr std::int64_t VERSION = 1;
inline constexpr std::array<std::string_view, 2> MODOS = {"auto", "a mano"};

// Whether `e` is an acceptable link: a map with text `clip` and `audio`, a finite `pos_s` that is a number and
// not a boolean, and a `modo` that is missing or one of MODOS.
bool _valido(const Valor& e);

// The valid links of the project folder's file, in file order, as stored; an empty list for a missing,
// unreadable or other-version file. Never fails.
Valor leer(const std::filesystem::path& d);

// Stores one link per entry (a later entry of a clip replaces an earlier one in its place: `clip`, `audio`, `pos_s`
// to 6 decimals, `por` "usuario", `modo` ("auto" when missing), `ts` (the entry's unless zero or empty, else now)
// and `dur_s` when the entry's is a number), after the stored links whose clip is neither new nor in `quitar`;
// writes the file atomically (indent 1, non-ASCII kept) and answers the stored list. A file `leer` could not use
// is kept aside first, so that no hand link is lost to a rewrite. The entries are the caller's to check.
Valor poner(const std::filesystem::path& d, const Valor& entradas, const std::set<std::string>& quitar = {});

// The media file's duration in seconds from ffprobe (60 s at most); 0.0 when it cannot be measured. Never fails.
double _duracion(const std::string& archivo);

// Where second 0 of the clip falls in the whole audio file, with the frame length `cuadro`: {ok true, pos_s} or
// {ok false, motivo, sugerida}. Today: "no construido todavía".
Valor buscar(const std::string& clip, const std::string& audio, double cuadro);

// The clip's and the audio file's level curves for aligning by hand around `pos_s`: {sr, desde_s, cam, audio}.
// Today: "no construido todavía".
Valor ondas(const std::string& clip, const std::string& audio, double pos_s, int sr = 8000);

// The microphone records `fichas` (recording path -> record) with the user's linked audio of the project data
// folder `d` added; the file on disk is not changed. Today: `fichas` unchanged.
Valor con_enlaces(const Valor& fichas, const std::filesystem::path& d);

}  // namespace vion::enlaces
