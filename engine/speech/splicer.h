// splicer: two switches that change what the engine detects as speech, both off unless their environment
// variable is exactly "1":
// - VION_VOZ_DEL_MICROFONO: an anchored voice microphone's words stand for a video's take wherever the microphone
//   heard more words than the camera;
// - VION_SPLICER: a camera's consecutive files that continue each other are judged as one take: every file of a
//   chain gets the chain's text, voice seconds, transcript and identifier.
// The plan builder calls `preparar` once per build, before its speech gate. The module only reads files.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/herramientas.h"

namespace vion::splicer {

using herramientas::Valor;

// Per-file values of the chains of the last `preparar` (only files of chains of two or more files have entries;
// every file of a chain has one in all four). Read by the speech detection and the speech-group logic on the
// build's thread; no lock.
inline std::unordered_map<std::string, std::string> TEXTO;  // the chain text
inline std::unordered_map<std::string, double> VOZ;         // the chain's voice seconds
inline std::unordered_map<std::string, Valor> TR;           // the chain transcript, one record per chain
inline std::unordered_map<std::string, std::string> GRUPO;  // the chain identifier: its first file

// The transcripts the engine uses from now on: `transcripts` itself unless the microphone switch is on (then a
// new map with the microphone transcripts in place); fills the tables when the chain switch is on, empties them
// always first. Neither `fa` nor `transcripts` is changed.
Valor preparar(const std::filesystem::path& d, const Valor& fa, const Valor& transcripts);

// {video path: microphone transcript} for the videos in which the anchored voice microphones heard strictly more
// words than the camera.
Valor _mic_por_archivo(const std::filesystem::path& d, const Valor& fa, const Valor& transcripts);

// The chains of two or more files, each in recording order.
std::vector<std::vector<std::string>> _cadenas(const std::filesystem::path& d, const Valor& fa);

}  // namespace vion::splicer
