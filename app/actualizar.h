// The application's own updates: the signed release manifest, the package it names, and the switch of the
// installed layout to the new version.
//
// The installed layout (`cmake --install`): <prefijo>/lib/corvelle/<version>/ holds the program `corvelle` and the
// engine's base `motor/`; <prefijo>/lib/corvelle/actual is a link to the version in use, "anterior" a link to the
// one before it (kept for one rollback), and <prefijo>/bin/corvelle a link through "actual". An update unpacks
// the package (a tar of a version folder) beside the others and renames a new "actual" link over the old one.
//
// A version folder being installed sits beside the others as ".descarga-<version>-<pid>" (the package) and
// ".armando-<version>-<pid>" (the unpacked folder) while the file ".instalando" is locked: one installation at a
// time across every process of the installation; what a killed one left goes at the next start.
//
// The manifest, at the endpoint, signed by the detached signature at the endpoint followed by ".firma" (standard
// base64 of an Ed25519 signature of the manifest's bytes, as the base's manifest):
//   {"version": "0.1.45", "fecha": "2026-12-28", "notas": "Español…\n\nEnglish…",
//    "paquete": {"url": "https://…/corvelle-0.1.45-linux-x86_64.tar.gz", "bytes": N, "sha256": "…",
//                "firma": "<base64 Ed25519 signature of the package's bytes>"}}
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/base.h"

namespace corvelle::actualizar {

// Why a check or an installation failed, as the page tells the user (and whether trying again can help):
// "canal" no update channel in this build; "conexion" the network or the server; "firma" a signature that does not
// verify; "danado" a package that is not what the manifest says; "inseguro" an entry the unpacker refuses;
// "espacio" no room; "permiso" the installation cannot be written; "ocupado" another installation runs;
// "no_instalada" a copy outside the installed layout; "redireccion" a redirect to an address that is not safe
// (the release's doing: trying again cannot help); "manifiesto" a manifest (or its signature) larger than one can
// be; "ya_instalada" another running copy has switched the installation to a new version already (a restart runs
// it); "otro" anything else.
enum class Motivo { canal, conexion, firma, danado, inseguro, espacio, permiso, ocupado, no_instalada, redireccion,
                    manifiesto, ya_instalada, otro };
const char* clave_de(Motivo m);

// A failure of the updater: what() is the reason's key, ": " and the text ("firma: paquete sin firma válida"), `en`
// the same in English ("firma: the package has no valid signature"): the page shows the one of its language.
struct Fallo : base::FalloBase {
    Fallo(Motivo m, const std::string& texto, const std::string& texto_en);
    Motivo motivo;
    std::string en;
};

// The endpoint (the manifest's address) and the public key (standard base64 of an Ed25519 key). Both empty: no
// update channel.
struct Ajustes {
    std::string url;
    std::string clave;
    bool vacios() const { return url.empty() || clave.empty(); }
};

struct Paquete {
    std::string url;
    std::uint64_t bytes = 0;
    std::string sha256;
    std::string firma;
};

struct Manifiesto {
    std::string version;
    std::string fecha;
    std::string notas;
    Paquete paquete;
};

// The reason of a system error: "espacio" for a full disk or quota, "permiso" for access refused or a read-only
// file system, else `otro`.
Motivo motivo_de_error(int error, Motivo otro);

// Semantic-version order (major.minor.patch, then a pre-release below its release, its dot-separated fields
// compared as numbers or texts; build metadata after "+" ignored): <0, 0 or >0; nothing when either is no such
// version.
std::optional<int> comparar_versiones(const std::string& a, const std::string& b);

// The manifest after its signature is verified (nothing of it is read before): Fallo "firma: manifiesto de
// actualización sin firma válida", or "danado:" with the JSON reader's text or "versión no válida".
Manifiesto leer_manifiesto(const std::string& texto, const std::string& firma, const std::string& clave);

// Fetches and verifies the manifest: it when its version is greater than `en_curso`, nothing otherwise.
// Fallo with the reason on any failure ("canal" without a channel, "conexion" when it cannot be fetched,
// "redireccion" when the channel redirects to an address that is not https, "manifiesto" when it or its signature
// is larger than a manifest can be).
std::optional<Manifiesto> buscar(const Ajustes& ajustes, const std::string& en_curso);

// Where a running program sits in the installed layout.
struct Instalacion {
    std::filesystem::path raiz;  // <prefijo>/lib/corvelle
    std::string version;         // the folder "actual" names, the program's own
};
// The layout of the program at `programa` (a resolved path): its folder, named as a version, sits beside a link
// "actual". Nothing for a program outside such a layout (a build tree). "actual" may name another folder: another
// copy of the program installed an update after this one started.
std::optional<Instalacion> instalacion_de(const std::filesystem::path& programa);

// Fallo "ya_instalada" when "actual" no longer names the running version: another copy switched it.
std::optional<Fallo> ya_cambiada(const Instalacion& donde);

// Whether this user can install an update into `donde`: nothing when so, else Fallo "permiso" saying why.
std::optional<Fallo> no_actualizable(const Instalacion& donde);

// At a start: removes what an installation killed midway left in `raiz` (downloads, unpacked folders, half-made
// links), and the version folders an update kept for a copy that ran from them once no running program lies
// inside them, unless an installation runs now.
void limpiar_restos(const std::filesystem::path& raiz);

// Progress of a download: the total once, then the bytes received since the last call.
using Progreso = std::function<void(std::optional<std::uint64_t> total, std::uint64_t trozo)>;

// What the installation takes from the system, replaceable in tests.
struct Ganchos {
    // The whole download's deadline, as the base's parts have, and how long it may go without data.
    std::chrono::seconds plazo{600};
    std::chrono::seconds sin_datos{60};
    // Free bytes for the user on the folder's volume; nothing when unknown.
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> espacio_libre;
};

// Installs the manifest's package, one installation at a time across processes ("ocupado: otra instalación está en
// curso" while another runs): room checked for the package and a version folder as large as the running one,
// downloaded beside the versions within the deadline, its size, SHA-256 and signature (by `clave`) checked,
// unpacked with the base's safe rules into <raiz>/<version>, which must hold the program and the file "version"
// naming the manifest's version (a package of another version is refused); then "actual" is
// switched to it in one rename, "anterior" names the version that was running and every other version folder is
// removed, but one a running program lies inside (another copy's program or engine, read from /proc): that one
// stays, marked ".retirar-<version>", until a start finds it unused. A package of a version another copy runs is
// refused. Answers the new program's path. Fallo on any failure, with "actual" untouched and the download removed.
std::filesystem::path instalar(const Manifiesto& m, const std::string& clave, const Instalacion& donde,
                               const Progreso& progreso, const Ganchos& ganchos = {});

// The program a restart runs after an installation in this process, if one happened.
std::optional<std::filesystem::path> programa_nuevo();
void poner_programa_nuevo(const std::filesystem::path& programa);

// The running version: `compilada`, or in a test run (CORVELLE_PRUEBA_VERSION=1 in the environment) the first
// line of the file "version" beside the program (the install writes the compiled one there; a test's package
// another).
std::string version_en_curso(const std::string& compilada);

}  // namespace corvelle::actualizar
