// ediciones: the user's hand edits of a project taken together, by the files they name: the pins of stretches
// (`rescates.json`), the answers on and marks of speeches (`speech_overrides.json`, `speechpins.json`), the
// recordings linked to clips (`audios_enlazados.json`) and the cameras' clock fixes (`relojes_usuario.json`).
//
// Footage or a recorder's files moved to another folder and the project pointed at it (the camera list or the
// recorders' folder changed): every file a hand edit names that the project's folders no longer hold is looked for
// in them by its name, its size and the recording time its container carries, and the edits of a file found there
// once follow it (a camera's clock fix follows its clips). An edit that matches no file of the project is never
// dropped: it stays stored, counted as such, and the fingerprint of its file stays in the project record, so that a
// folder added later still takes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/eventos.h"
#include "core/herramientas.h"

namespace vion::ediciones {

using herramientas::Valor;

// The key of the project record that keeps the fingerprints of the files hand edits name that no folder of the
// project holds: path -> fingerprint.
inline constexpr std::string_view HUELLAS = "huellas_editadas";

// The fingerprints of the files the hand edits name, as the project knows them before its folders change: path ->
// {nombre, bytes, hora, camara, dur}. From the analysis record of a video (its size, the creation time its container
// carries, its camera), else the record's kept one, else the file itself while it is on the disk; for a recording,
// its size on the disk, else the length its link keeps. `hora` is null for a file whose container says no time,
// `bytes` for one whose size is not known. Reads only; never fails (an unreadable record gives nothing).
Valor huellas(const std::filesystem::path& d);

// What following the files did.
struct Seguimiento {
    std::int64_t seguidas = 0;  // hand edits that now name the file found again
    std::int64_t sin_clip = 0;  // hand edits that name a file the project does not hold
};

// After the camera folders changed: the files of videos the hand edits name that lie in no camera folder are found
// again in them by name, size and (when `huellas` has it) the container's time; exactly one match takes the edits,
// and a camera's clock fix goes to the camera that holds its clips now, when the camera it was set on is gone. The
// fingerprints of the files still not found are kept in the record. A record that cannot be read is left as it is.
Seguimiento seguir_videos(const std::filesystem::path& d, const Valor& huellas);
// The same for the recordings of the links after the recorders' folder changed from `antes` (empty: none): a linked
// recording that lay in the old folder, or is gone, is found again in the new one by name and size (or, without its
// size, its length).
Seguimiento seguir_audios(const std::filesystem::path& d, const std::string& antes, const Valor& huellas);

// How many hand edits name a video in no camera folder of the project, a linked recording gone from the disk and
// lying outside the recorders' folder, or a camera the project no longer has. Never fails.
std::int64_t sin_clip(const std::filesystem::path& d);

// Tells what `s` did, each with its count and its text in both languages: "ediciones_seguidas" when edits followed
// their files, "ediciones_sin_clip" when some name a file the project does not hold.
void avisar(const Seguimiento& s, const std::function<void(std::string_view, const eventos::Campos&)>& aviso);
// The texts of "ediciones_sin_clip" for `n` edits: {es, en}.
Valor texto_sin_clip(std::int64_t n);

}  // namespace vion::ediciones
