// The catalogue of expected failures and the messages built from an error's data.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "core/eventos.h"
#include "core/trabajo.h"

using namespace vion;
using eventos::_mensaje;
using herramientas::Valor;

namespace {

// The wording checks below read a message through this helper and its English twin, so a message
// must be a map holding both an "es" and an "en" text. Actions have the same shape and are read
// the same way.
std::string es(const Valor& m) { return m["es"].como_texto(); }
std::string en(const Valor& m) { return m["en"].como_texto(); }

}  // namespace

// Pins the size and both ends of the catalogue, then one entry's texts and the two ways of looking
// up a code. Adding or removing an entry means updating the count here, and a new entry must go
// between the first and the last for the two checks on the ends to hold.
TEST(EventosCatalogo, TablasYTextosDeLinux) {
    EXPECT_EQ(eventos::CATALOGO.size(), 59u);
    EXPECT_EQ(eventos::CATALOGO.front().codigo, "proyecto_danado");
    EXPECT_EQ(eventos::CATALOGO.back().codigo, "interno");
    const auto* p = eventos::en_catalogo("sin_permiso");
    // ASSERT rather than EXPECT: the next lines dereference the pointer, so the test has to stop
    // here when the lookup finds nothing.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mensaje.es, "Linux no deja leer esta carpeta.");
    EXPECT_EQ(p->accion.en, "Check that your user can open that folder: right-click › Properties › Permissions.");
    // The Windows wording is a separate table that this test reads on any platform. It is reached
    // by position, not by code, so reordering that table breaks this line.
    EXPECT_EQ(eventos::CATALOGO_WINDOWS[0].mensaje.en, "Windows is not allowing access to this folder.");
    // The two lookups differ on an unknown code: this one answers null and leaves the choice to
    // the caller, while the next one falls back to the "interno" entry and so can be used without
    // a null check.
    EXPECT_EQ(eventos::en_catalogo("no_existe"), nullptr);
    EXPECT_EQ(eventos::entrada_o_interno("no_existe").codigo, "interno");
    // Codes are unique.
    for (std::size_t i = 0; i < eventos::CATALOGO.size(); ++i)
        for (std::size_t j = i + 1; j < eventos::CATALOGO.size(); ++j)
            EXPECT_NE(eventos::CATALOGO[i].codigo, eventos::CATALOGO[j].codigo);
}

// A write refused by a read-only disk says the disk is read-only, on the error and in the saved job alike; a
// refused right keeps the permission's wording.
TEST(EventosCatalogo, UnDiscoDeSoloLecturaSeNombraAsi) {
    namespace fs = std::filesystem;
    // The exception is built by hand with the errno value, so no read-only disk is needed and
    // nothing touches the file system. The path given here is the one that must come back in the
    // error's data.
    const fs::filesystem_error ro("escribir", fs::path("/media/tarjeta/p/proyecto.json"),
                                  std::error_code(EROFS, std::generic_category()));
    const eventos::ErrorMotor e = trabajo::_error_informado(ro, std::nullopt);
    EXPECT_EQ(e.codigo, "sin_permiso");
    EXPECT_EQ(e.datos["ruta"], Valor("/media/tarjeta/p/proyecto.json"));
    // The code stays "sin_permiso" for a read-only disk as well; this flag in the data is what
    // selects the other message and the other action.
    EXPECT_EQ(e.datos["solo_lectura"], Valor(true));
    EXPECT_EQ(en(_mensaje(e.codigo, e.datos)), "This folder's drive is read-only: nothing can be written to it.");
    // rfind with position 0 can only match at the very start, so a result of 0 means "begins
    // with". The rest of the sentence is left free to change.
    EXPECT_EQ(es(eventos::_accion(e.codigo, e.datos)).rfind("Copia el proyecto a un disco", 0), 0u);
    // The saved job is built from the same exception by another function. Comparing whole values
    // covers both languages at once, so the two routes can't drift apart in wording.
    const Valor guardado = trabajo::_error_guardado(ro, std::nullopt);
    EXPECT_EQ(guardado["mensaje"], _mensaje(e.codigo, e.datos));
    EXPECT_EQ(guardado["accion"], eventos::_accion(e.codigo, e.datos));

    const fs::filesystem_error acceso("escribir", fs::path("/p"), std::error_code(EACCES, std::generic_category()));
    const eventos::ErrorMotor a = trabajo::_error_informado(acceso, std::nullopt);
    // For a plain refusal the key is absent, not present as false. The message and action then
    // stay those of the catalogue entry.
    EXPECT_FALSE(a.datos.contiene("solo_lectura"));
    EXPECT_EQ(es(_mensaje(a.codigo, a.datos)), "Linux no deja leer esta carpeta.");
    EXPECT_EQ(en(eventos::_accion(a.codigo, a.datos)),
              "Check that your user can open that folder: right-click › Properties › Permissions.");
}

// A path the system refuses as too long is the user's to shorten, named, on the error and in the saved job: never
// "something went wrong in the engine".
TEST(EventosCatalogo, UnaRutaDemasiadoLargaSeNombraAsi) {
    namespace fs = std::filesystem;
    // The error code decides the outcome, not the length: no directory is created. The
    // 300-character name makes a path of 303 characters, which the check on "ruta" below expects
    // back whole, without any shortening.
    const fs::filesystem_error larga("cannot create directories", fs::path("/p/" + std::string(300, 'd')),
                                     std::error_code(ENAMETOOLONG, std::generic_category()));
    const eventos::ErrorMotor e = trabajo::_error_informado(larga, std::nullopt);
    EXPECT_EQ(e.codigo, "ruta_larga");
    EXPECT_EQ(e.datos["ruta"], Valor("/p/" + std::string(300, 'd')));
    // The text itself is general and doesn't quote the path; the path travels in the data beside
    // it.
    EXPECT_EQ(en(_mensaje(e.codigo, e.datos)), "That folder's or file's path is longer than the system allows.");
    EXPECT_EQ(trabajo::_error_guardado(larga, std::nullopt)["codigo"], Valor("ruta_larga"));
}

TEST(EventosCatalogo, ErrorMotor) {
    // Built from a code alone, the error still carries a map, empty but not null, so code that
    // reads its data by key meets the same type in both cases. The code doubles as the text of
    // what().
    eventos::ErrorMotor e("sin_videos");
    EXPECT_STREQ(e.what(), "sin_videos");
    EXPECT_EQ(e.codigo, "sin_videos");
    ASSERT_TRUE(e.datos.es_mapa());
    EXPECT_TRUE(e.datos.vacio());
    eventos::ErrorMotor d("sin_espacio", Valor::mapa({{"disco", "Datos"}}));
    EXPECT_EQ(d.datos["disco"].como_texto(), "Datos");
    // Never caught as a failed lookup.
    EXPECT_FALSE((std::is_base_of_v<std::out_of_range, eventos::ErrorMotor>));
    // std::out_of_range derives from std::logic_error, so this check is the wider of the two: a
    // handler for either one lets an ErrorMotor pass. The extra parentheses keep the comma between
    // the template arguments from splitting the macro's argument.
    EXPECT_FALSE((std::is_base_of_v<std::logic_error, eventos::ErrorMotor>));
}

// Each row gives a code and its data and expects the exact sentence in both languages. The rows
// matter mostly for which keys are present: a missing or empty one moves the message to another
// template or, at the end, to the catalogue's fixed text.
TEST(EventosCatalogo, MensajesConDatos) {
    struct Caso {
        // Only used to label a failure; it takes no part in the comparison.
        const char* nombre;
        const char* codigo;
        // Which keys count depends on the code. For "escritura_fallida", "EIO" and "EFBIG" have
        // wordings of their own, while "errno 71" falls back to "detalle": quoted as it is in
        // Spanish, with a lower-case first letter in English.
        Valor datos;
        const char* es;
        const char* en;
    };
    // For "sin_espacio", a missing "del_proyecto" reads as the project's disk. Figures drop a zero
    // decimal and follow the language: 2.0 gives "2", and 12.25 gives "12,25" in Spanish and
    // "12.25" in English. With "mitad" true, the ending says the analysis so far was saved instead
    // of that nothing was lost. Lists are joined without a comma before the last name, and a list
    // of one disk uses the singular sentence with "volumen".
    const Caso casos[] = {
        {"espacio con disco del proyecto", "sin_espacio",
         Valor::mapa({{"disco", "Datos"}, {"libre_gb", 0.9}, {"necesario_gb", 12}}),
         "No hay espacio suficiente en el disco del proyecto (Datos): hacen falta 12 GB libres y hay 0,9 GB.",
         "There is not enough space on the project drive (Datos): it needs 12 GB free and has 0.9 GB."},
        {"espacio sin necesario cae a la clave sin disco", "sin_espacio",
         Valor::mapa({{"disco", "Datos"}, {"libre_gb", 0.9}}), "Se llenó un disco. No se perdió nada.",
         "A drive is full. Nothing was lost."},
        {"espacio en otro disco: la segunda plantilla", "sin_espacio",
         Valor::mapa({{"disco", "Fotos"}, {"del_proyecto", false}, {"libre_gb", 2.0}}),
         "Se llenó el disco Fotos: quedan 2 GB libres. No se perdió nada.",
         "The drive Fotos is full: 2 GB free. Nothing was lost."},
        {"flotantes con decimales", "sin_espacio",
         Valor::mapa({{"disco", "D"}, {"del_proyecto", false}, {"libre_gb", 12.25}, {"necesario_gb", 20}}),
         "No hay espacio suficiente en el disco D: hacen falta 20 GB libres y hay 12,25 GB. No se perdió nada.",
         "There is not enough space on the drive D: it needs 20 GB free and has 12.25 GB. Nothing was lost."},
        {"tres discos", "disco_desconectado",
         Valor::mapa({{"volumenes", Valor::lista({"A", "B", "C"})}, {"volumen", "A"}}),
         "Las tarjetas o discos «A», «B» y «C» no están conectados: no encontramos sus carpetas de cámara. No se "
         "perdió nada.",
         "The cards or drives “A”, “B” and “C” are not connected: their camera folders are missing. Nothing was "
         "lost."},
        {"dos discos sin coma", "disco_desconectado",
         Valor::mapa({{"volumenes", Valor::lista({"A", "B"})}, {"volumen", "A"}}),
         "Las tarjetas o discos «A» y «B» no están conectados: no encontramos sus carpetas de cámara. No se perdió "
         "nada.",
         "The cards or drives “A” and “B” are not connected: their camera folders are missing. Nothing was lost."},
        {"un disco usa volumen", "disco_desconectado",
         Valor::mapa({{"volumenes", Valor::lista({"A"})}, {"volumen", "A"}}),
         "La tarjeta o disco «A» no está conectado: no encontramos una carpeta de cámara. No se perdió nada.",
         "The card or drive “A” is not connected: a camera folder is missing. Nothing was lost."},
        {"a mitad con cámara y sin volumen", "disco_desconectado",
         Valor::mapa({{"mitad", true}, {"camara", "Sony"}}),
         "Se desconectó el disco de la cámara «Sony». Lo ya analizado quedó guardado. Conéctalo para seguir desde "
         "donde quedó, o sigue sin esa cámara.",
         "The drive for camera “Sony” was disconnected. Everything analyzed so far was saved. Connect it to "
         "continue where you left off, or continue without that camera."},
        {"cámara con nombre de cámara", "disco_desconectado",
         Valor::mapa({{"mitad", true}, {"camara", "CÁMARA 2"}, {"volumen", "SD"}}),
         "Se desconectó la tarjeta o disco «SD» de CÁMARA 2. Lo ya analizado quedó guardado. Conéctalo para seguir "
         "desde donde quedó, o sigue sin esa cámara.",
         "The card or drive “SD” for CÁMARA 2 was disconnected. Everything analyzed so far was saved. Connect it to "
         "continue where you left off, or continue without that camera."},
        {"a mitad con cámara vacía: catálogo", "disco_desconectado", Valor::mapa({{"mitad", true}, {"camara", ""}}),
         "No encontramos una carpeta de cámara: el disco puede estar desconectado.",
         "A camera folder is missing: the drive may be disconnected."},
        {"antes de empezar: la cámara y su carpeta", "disco_desconectado",
         Valor::mapa({{"carpetas", Valor::lista({"/x/B"})}, {"camara", "B"}, {"carpeta", "/x/B"}}),
         "No encontramos la carpeta de la cámara «B»: /x/B. El disco puede estar desconectado. No se perdió nada.",
         "The folder of camera “B” is missing: /x/B. The drive may be disconnected. Nothing was lost."},
        {"antes de empezar: la cámara, su carpeta y su disco", "disco_desconectado",
         Valor::mapa({{"camara", "B"}, {"carpeta", "/media/u/SD/B"}, {"volumen", "SD"}}),
         "La tarjeta o disco «SD» de la cámara «B» no está conectado: no encontramos su carpeta /media/u/SD/B. No se "
         "perdió nada.",
         "The card or drive “SD” for camera “B” is not connected: its folder /media/u/SD/B is missing. Nothing was "
         "lost."},
        {"antes de empezar: dos cámaras", "disco_desconectado", Valor::mapa({{"camaras", Valor::lista({"A", "B"})}}),
         "No encontramos las carpetas de las cámaras «A» y «B»: el disco puede estar desconectado. No se perdió nada.",
         "The folders of cameras “A” and “B” are missing: the drive may be disconnected. Nothing was lost."},
        {"sin videos: las carpetas", "sin_videos", Valor::mapa({{"carpetas", Valor::lista({"/x/A", "/x/B"})}}),
         "No encontramos videos en las carpetas «/x/A» y «/x/B».", "No videos were found in the folders “/x/A” and “/x/B”."},
        {"cuota del disco del proyecto", "sin_espacio",
         Valor::mapa({{"disco", "Datos"}, {"del_proyecto", true}, {"cuota", true}}),
         "Se llenó el disco del proyecto (Datos) o tu cuota en él. No se perdió nada.",
         "The project drive (Datos) is full or over its quota. Nothing was lost."},
        {"cuota de otro disco a mitad", "sin_espacio",
         Valor::mapa({{"disco", "Red"}, {"del_proyecto", false}, {"cuota", true}, {"mitad", true}}),
         "Se llenó el disco Red o tu cuota en él. Lo ya analizado quedó guardado.",
         "The drive Red is full or over its quota. Everything analyzed so far was saved."},
        {"cuota sin disco", "sin_espacio", Valor::mapa({{"cuota", true}}),
         "Se llenó un disco o tu cuota en él. No se perdió nada.", "A drive is full or over its quota. Nothing was lost."},
        {"escritura: entrada/salida", "escritura_fallida",
         Valor::mapa({{"archivo", "timeline.xml"}, {"error", "EIO"}, {"detalle", "Input/output error"}}),
         "No se pudo escribir timeline.xml: error de entrada/salida. No se perdió nada: quedó como estaba.",
         "Couldn't write timeline.xml: input/output error. Nothing was lost: it was left as it was."},
        {"escritura: un límite de tamaño", "escritura_fallida",
         Valor::mapa({{"archivo", "timeline_envio.xml"}, {"error", "EFBIG"}, {"detalle", "File too large"}}),
         "No se pudo escribir timeline_envio.xml: el archivo pasa del tamaño que permiten el disco o el sistema. No se "
         "perdió nada: quedó como estaba.",
         "Couldn't write timeline_envio.xml: the file is larger than the drive or the system allows. Nothing was lost: "
         "it was left as it was."},
        {"escritura: otra causa, con el texto del sistema", "escritura_fallida",
         Valor::mapa({{"archivo", "a.json"}, {"error", "errno 71"}, {"detalle", "Protocol error"}}),
         "No se pudo escribir a.json: error del sistema (Protocol error). No se perdió nada: quedó como estaba.",
         "Couldn't write a.json: protocol error. Nothing was lost: it was left as it was."},
        {"un envío sin el material de una cámara", "envio_sin_material",
         Valor::mapa({{"carpetas", Valor::lista({"/x/B"})}, {"camara", "B"}, {"carpeta", "/x/B"}}),
         "Se envió sin el material de la cámara «B»: no encontramos su carpeta /x/B. En el editor sus clips aparecen sin "
         "conexión, y sus fragmentos que quedaron fuera del corte no van en «Rechazados» ni en «Sin usar».",
         "Sent without the footage of camera “B”: its folder /x/B is missing. In the editor its clips show as offline, "
         "and its pieces left out of the edit are not in “Rejected” or “Unused”."},
        {"un envío sin el material de dos", "envio_sin_material", Valor::mapa({{"camaras", Valor::lista({"A", "B"})}}),
         "Se envió sin el material de las cámaras «A» y «B»: no encontramos sus carpetas. En el editor sus clips "
         "aparecen sin conexión, y sus fragmentos que quedaron fuera del corte no van en «Rechazados» ni en «Sin usar».",
         "Sent without the footage of cameras “A” and “B”: their folders are missing. In the editor their clips show as "
         "offline, and their pieces left out of the edit are not in “Rejected” or “Unused”."},
        {"un envío reemplazado", "envio_reemplazado", Valor::mapa({{"proyecto", "Boda B"}}),
         "El corte no llegó a Premiere: el envío de «Boda B», hecho al mismo tiempo, ocupó su lugar. Tu corte sigue "
         "intacto en Corvelle.",
         "The edit didn't reach Premiere: the send of “Boda B”, made at the same time, took its place. Your edit is "
         "still intact in Corvelle."},
        {"código fuera del catálogo", "raro", Valor::mapa({{"disco", "X"}}), "Algo salió mal en el motor.",
         "Something went wrong in the engine."},
        {"sin plantillas: el mensaje del catálogo", "sin_videos", Valor(),
         "No encontramos videos en estas carpetas.", "No videos were found in these folders."},
    };
    for (const auto& c : casos) {
        // Names the row in any failure inside this pass. The checks are EXPECT, so one wrong
        // sentence doesn't hide the rows after it.
        SCOPED_TRACE(c.nombre);
        Valor m = _mensaje(c.codigo, c.datos);
        EXPECT_EQ(es(m), c.es);
        EXPECT_EQ(en(m), c.en);
    }
}

// A name that already says "camera" and a number goes into the sentence bare, in either language,
// with or without the accent and in any of these cases. "Sony" in the table above gets quotes and
// the word for camera in front.
TEST(EventosCatalogo, NombresDeCamara) {
    for (const char* nombre : {"Cámara 2", "camera 2", "CAMARA 2"}) {
        Valor m = _mensaje("disco_desconectado", Valor::mapa({{"mitad", true}, {"camara", nombre}}));
        EXPECT_EQ(es(m), std::string("Se desconectó el disco de ") + nombre +
                             ". Lo ya analizado quedó guardado. Conéctalo para seguir desde donde quedó, o sigue "
                             "sin esa cámara.");
        // 18 is the 14 characters of "The drive for " plus the 4 of " was". Both size() and substr
        // count bytes, so the two-byte "á" doesn't upset the cut: "Cámara 2" has 9 bytes and the
        // prefix 27.
        EXPECT_EQ(en(m).substr(0, 18 + std::string(nombre).size()), std::string("The drive for ") + nombre + " was");
    }
}

TEST(EventosCatalogo, NoCambiaLosDatosDelLlamador) {
    // A camera, a list of disks and "mitad" together give the formatter names to join and a
    // template to choose, the work in which it could be tempted to add keys to the map.
    Valor datos = Valor::mapa({{"camara", "Sony"}, {"volumenes", Valor::lista({"A", "B"})}, {"mitad", true}});
    _mensaje("disco_desconectado", datos);
    // The comparison is on the keys and their order, which is the order of insertion. A key added,
    // removed or moved by the call would show here; a changed value would not.
    EXPECT_EQ(datos.claves(), (std::vector<std::string>{"camara", "volumenes", "mitad"}));
}
