// The catalogue of expected failures and the messages built from an error's data.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdio>

#include "core/eventos.h"

namespace vion::eventos {

using herramientas::minusculas;

namespace {

// Each row is the code, then the message and the action, each as Spanish first and English second.
// The views point at string literals, so a row can be copied freely. The size must match the
// header: an extra row does not compile, while a missing one would leave an entry with empty texts
// at the end. Codes must be unique, because en_catalogo stops at the first match, and "interno"
// must stay, because entrada_o_interno relies on it. The macOS wording of "sin_permiso" here is
// replaced before CATALOGO is built.
constexpr std::array<EntradaCatalogo, 59> CATALOGO_BASE{{
    {"proyecto_danado", {"No pudimos leer este proyecto. Tus videos y lo ya exportado no se tocaron: el archivo del proyecto está dañado.", "We couldn't read this project. Your videos and anything already exported were not touched: the project file is damaged."}, {"Envíanos el registro desde Ayuda.", "Send us the log from Help."}},
    {"proyecto_nuevo", {"Este proyecto es de una versión más nueva de Corvelle. Actualiza la app para abrirlo. Tus videos no se tocaron.", "This project is from a newer version of Corvelle. Update the app to open it. Your videos were not touched."}, {"Actualiza Corvelle.", "Update Corvelle."}},
    {"disco_proyecto", {"No encontramos la carpeta del proyecto: el disco puede estar desconectado. Conéctalo y vuelve a intentar. No se perdió nada.", "We couldn't find the project folder: the drive may be disconnected. Connect it and try again. Nothing was lost."}, {"Conecta el disco y vuelve a intentar.", "Connect the drive and try again."}},
    {"proyecto_movido", {"No encontramos la carpeta del proyecto: puede haberse movido o borrado.", "We couldn't find the project folder: it may have been moved or deleted."}, {"Si la moviste, ábrela desde donde está ahora.", "If you moved it, open it from where it is now."}},
    {"sin_espacio", {"No hay espacio suficiente en el disco del proyecto.", "There is not enough space on the project disk."}, {"Libera espacio y vuelve a intentar.", "Free up space and try again."}},
    {"sin_espacio_medios", {"No hay espacio para las copias livianas del visor.", "There is no space for the viewer's light copies."}, {"Libera espacio en el disco del proyecto: el visor muestra miniaturas mientras tanto.", "Free up space on the project disk: the viewer shows thumbnails meanwhile."}},
    {"sin_archivos_medios", {"El disco del proyecto se quedó sin lugar para archivos nuevos: no caben las copias livianas del visor, aunque queda espacio libre.", "The project drive has run out of room for new files: the viewer's light copies don't fit, though it has free space."}, {"Borra en ese disco archivos que no necesites (muchos archivos pequeños agotan ese lugar): el visor muestra miniaturas mientras tanto.", "Delete files you don't need on that drive (many small files use up that room): the viewer shows thumbnails meanwhile."}},
    {"sin_permiso", {"macOS no deja leer esta carpeta.", "macOS is not allowing access to this folder."}, {"Dale permiso en Configuración del Sistema › Privacidad › Archivos y carpetas.", "Allow it in System Settings › Privacy › Files and Folders."}},
    {"proyecto_ocupado", {"Este proyecto ya se está procesando.", "This project is already being processed."}, {"Espera a que termine o páusalo.", "Wait for it to finish or pause it."}},
    {"medios_en_curso", {"Corvelle está preparando el visor de este proyecto.", "Corvelle is preparing this project's viewer."}, {"Espera a que termine el trabajo en curso para liberar espacio.", "Wait for the current job to finish before freeing up space."}},
    {"falta_ffmpeg", {"Falta un componente para leer video (ffmpeg).", "A video component is missing (ffmpeg)."}, {"Reinstala la app.", "Reinstall the app."}},
    // A library the engine opens on first use (OpenCV's video and image readers), which no package dependency names.
    {"falta_biblioteca", {"Falta una biblioteca del sistema con la que Corvelle lee videos e imágenes.", "A system library that Corvelle reads videos and images with is missing."}, {"Instala el paquete que falta y vuelve a intentar.", "Install the missing package and try again."}},
    {"falta_modelo", {"Falta un modelo de análisis.", "An analysis model is missing."}, {"Conéctate a internet una vez para descargarlo.", "Connect to the internet once to download it."}},
    {"sin_videos", {"No encontramos videos en estas carpetas.", "No videos were found in these folders."}, {"Elige las carpetas de las cámaras.", "Choose the camera folders."}},
    {"archivo_ilegible", {"Este archivo no se puede leer; puede estar incompleto.", "This file can’t be read; it may be incomplete."}, {"Cópialo de nuevo desde la tarjeta.", "Copy it again from the card."}},
    {"proyecto_existe", {"Ya hay una carpeta con ese nombre.", "A folder with that name already exists."}, {"Elige otro nombre.", "Choose another name."}},
    {"sin_corte", {"Este proyecto todavía no tiene corte. Ármalo y vuelve a exportar.", "This project doesn't have an edit yet. Build it and export again."}, {"Arma el corte.", "Build the edit."}},
    // A build that ran and put nothing in the cut: said why, not asked for again.
    {"clips_cortos", {"Ningún clip dura lo suficiente para entrar al corte: el corte quedó sin planos.", "No clip is long enough to go into the edit: the edit has no shots."}, {"Suma clips más largos y vuelve a armar.", "Add longer clips and build again."}},
    {"corte_vacio", {"Ningún clip sirvió para el corte, ni siquiera su mejor tramo: el corte quedó sin planos.", "No clip could be used, not even its best stretch: the edit has no shots."}, {"Mira los rechazados en el banco de trabajo y suma a mano los que quieras.", "Look at the rejected clips on the workbench and add the ones you want by hand."}},
    {"corte_vencido", {"El corte no tiene tus últimos cambios a mano: hay que armarlo de nuevo antes de exportarlo. No se perdió nada.", "The edit doesn't have your latest changes made by hand: it has to be built again before it's exported. Nothing was lost."}, {"Arma el corte y vuelve a exportar.", "Build the edit and export again."}},
    {"sin_analisis", {"Este proyecto todavía no está analizado: no hay con qué armar el corte.", "This project hasn't been analyzed yet: there is nothing to build the edit from."}, {"Analiza el proyecto y vuelve a armar.", "Analyze the project and build again."}},
    {"analisis_incompleto", {"El análisis de este proyecto no terminó: le faltan pasos (la sincronización, las transcripciones o los discursos), y el corte no se arma sin ellos.", "This project's analysis didn't finish: some of its steps are missing (the sync, the transcripts or the speeches), and the edit isn't built without them."}, {"Analiza el proyecto: sigue desde donde quedó, sin repetir lo ya hecho.", "Analyze the project: it continues where it stopped, without redoing what was done."}},
    {"medios_cambiados", {"Algunos videos cambiaron en el disco después del análisis (se reemplazaron o todavía se estaban copiando): el corte no puede usarlos como se analizaron.", "Some videos changed on the disk after the analysis (they were replaced, or were still being copied): the edit can't use them as they were analyzed."}, {"Analiza el proyecto de nuevo: solo se vuelven a leer esos videos.", "Analyze the project again: only those videos are read again."}},
    {"proyecto_inexistente", {"No encontramos el proyecto.", "The project was not found."}, {"Créalo de nuevo.", "Create it again."}},
    {"rescate_sin_video", {"Un fragmento que sumaste es de un video que ya no está en el proyecto.", "A fragment you added is from a video that is no longer in the project."}, {"Se omitió; el resto del corte sigue igual.", "It was skipped; the rest of the edit is unchanged."}},
    {"camara_inexistente", {"Esa cámara no está en el proyecto.", "That camera is not in the project."}, {"Actualiza la lista de cámaras e inténtalo de nuevo.", "Refresh the camera list and try again."}},
    {"reloj_invalido", {"Ese ajuste de reloj no es un número válido.", "That clock adjustment is not a valid number."}, {"Escribe los segundos de diferencia, por ejemplo -40 o 2,5.", "Enter the difference in seconds, for example -40 or 2.5."}},
    {"camara_de_hora", {"Esa es la cámara de hora: su reloj es la referencia.", "That is the clock camera: its clock is the reference."}, {"Para corregirla, elige otra cámara de hora primero.", "To correct it, choose another clock camera first."}},
    {"discurso_invalido", {"Ese clip no se puede cambiar a discurso: no es un video de este proyecto.", "That clip can't be changed to a speech: it isn't a video in this project."}, {"Elige un video del proyecto.", "Choose a video from the project."}},
    {"enlace_invalido", {"Ese audio no se pudo enlazar: el clip no es de este proyecto o el archivo no está o no es un audio que Corvelle lea. No se cambió nada.", "That audio couldn't be linked: the clip isn't in this project, or the file is missing or isn't audio Corvelle can read. Nothing was changed."}, {"Elige otro archivo de audio.", "Choose another audio file."}},
    {"modo_enlace_invalido", {"Ese modo de enlace no existe: el «modo» de un enlace es «auto» o «a mano». No se cambió nada.", "That link mode doesn't exist: a link's “modo” is “auto” or “a mano”. Nothing was changed."}, {"Usa «auto» o «a mano».", "Use “auto” or “a mano”."}},
    {"discurso_sin_analizar", {"Ese clip todavía se está analizando: no se puede cambiar a discurso hasta que termine.", "That clip is still being analyzed: it can't be changed to a speech until it finishes."}, {"Espera a que termine el análisis y vuelve a intentarlo.", "Wait for the analysis to finish and try again."}},
    {"discursos_ilegibles", {"No se pudo leer la lista de discursos que marcaste. No se cambió nada.", "Couldn't read the list of speeches you marked. Nothing was changed."}, {"Envíanos el registro desde Ayuda.", "Send us the log from Help."}},
    {"discurso_pieza_falta", {"Un pedazo de un discurso que marcaste no se encuentra.", "A piece of a speech you marked can't be found."}, {"Conecta el disco o quítalo del discurso.", "Connect the drive or remove it from the speech."}},
    {"rescate_invalido", {"Ese fragmento no es válido: el final tiene que ir después del inicio.", "That fragment isn't valid: the end has to come after the start."}, {"Vuelve a elegir el fragmento.", "Choose the fragment again."}},
    {"discurso_entero", {"Ese fragmento es parte de un discurso, que entra entero al corte: quitar sólo una parte no lo saca. No se cambió nada.", "That fragment is part of a speech, which goes into the edit whole: taking out only part of it doesn't remove it. Nothing was changed."}, {"Quita el discurso entero, o recórtalo en tu programa de edición.", "Remove the whole speech, or trim it in your editing program."}},
    {"plano_inexistente", {"Ese plano ya no está en la mesa.", "That shot is no longer on the table."}, {"Actualiza la mesa e inténtalo de nuevo.", "Refresh the table and try again."}},
    {"video_ajeno", {"Ese fragmento es de un video que no está en este proyecto. No se cambió nada.", "That fragment is from a video that isn't in this project. Nothing was changed."}, {"Actualiza la mesa e inténtalo de nuevo.", "Refresh the table and try again."}},
    {"rescates_ilegibles", {"No pudimos leer la lista de fragmentos que sumaste; no la tocamos para no perderla.", "We couldn't read the list of fragments you added; we left it untouched so nothing is lost."}, {"Envíanos el registro desde Ayuda.", "Send us the log from Help."}},
    {"ajustes_invalidos", {"Esos ajustes no son válidos.", "Those settings are not valid."}, {"Revisa los valores e inténtalo de nuevo.", "Check the values and try again."}},
    {"precision_invalida", {"Esa precisión de análisis no existe.", "That analysis precision does not exist."}, {"Elige rápida, normal o fina.", "Choose fast, normal or fine."}},
    {"secuencias_invalidas", {"Esas secuencias no existen o no se pueden combinar así.", "Those sequences don't exist or can't be combined that way."}, {"Elige entre Seleccionados, Rechazados, Completa y Mis cambios.", "Choose from Selects, Rejected, Full and My changes."}},
    {"sin_cambios", {"No hay cambios a mano para exportar.", "There are no changes made by hand to export."}, {"Suma o quita algún fragmento en la mesa, o desmarca «Mis cambios».", "Add or remove a fragment on the workbench, or uncheck “My changes”."}},
    {"fps_invalido", {"Esos cuadros por segundo no son válidos.", "That frame rate isn't valid."}, {"Usa un número mayor que cero, por ejemplo 24, 25 o 29,97.", "Use a number above zero, for example 24, 25 or 29.97."}},
    {"premiere_cerrado", {"Premiere no está abierto: el corte se importa solo apenas lo abras.", "Premiere isn't open: the edit will import on its own as soon as you open it."}, {"Abre Premiere Pro con un proyecto.", "Open Premiere Pro with a project."}},
    {"resolve_no_instalado", {"DaVinci Resolve no está instalado en esta computadora. Tu corte sigue intacto en Corvelle.", "DaVinci Resolve isn't installed on this computer. Your edit is still intact in Corvelle."}, {"Instálalo desde la web de Blackmagic Design y vuelve a exportar.", "Install it from the Blackmagic Design website and export again."}},
    {"disco_desconectado", {"No encontramos una carpeta de cámara: el disco puede estar desconectado.", "A camera folder is missing: the drive may be disconnected."}, {"Conecta el disco y vuelve a intentar, o sigue sin esa cámara.", "Connect the drive and try again, or continue without that camera."}},
    {"ruta_larga", {"La ruta de esa carpeta o archivo es más larga de lo que el sistema permite.", "That folder's or file's path is longer than the system allows."}, {"Elige una carpeta de ruta más corta: menos carpetas, o nombres más cortos.", "Choose a folder with a shorter path: fewer folders, or shorter names."}},
    {"cambios_ilegibles", {"No pudimos leer uno de los archivos donde están los cambios que hiciste a mano. No lo tocamos, para no perderlos, y no seguimos sin ellos.", "We couldn't read one of the files that hold the changes you made by hand. We left it untouched so they aren't lost, and didn't go on without them."}, {"Corrige ese archivo en la carpeta del proyecto, o sácalo de ella para seguir sin esos cambios.", "Fix that file in the project folder, or move it out of the folder to go on without those changes."}},
    {"editor_invalido", {"Ese editor no es uno de los que Corvelle conoce.", "That editor isn't one Corvelle knows."}, {"Usa premiere, resolve u otro (sólo el XML, sin mandarlo).", "Use premiere, resolve or otro (the XML alone, not sent)."}},
    {"carpeta_con_archivos", {"Esta carpeta ya tiene archivos con los nombres que escribe Corvelle: el proyecto los reemplazaría. No se tocaron.", "This folder already holds files with the names Corvelle writes: the project would replace them. They were not touched."}, {"Elige otra carpeta para el proyecto, o saca esos archivos de ella.", "Choose another folder for the project, or move those files out of it."}},
    {"escritura_fallida", {"No se pudo escribir un archivo: el disco dio un error. No se perdió nada: quedó como estaba.", "A file couldn't be written: the drive gave an error. Nothing was lost: it was left as it was."}, {"Revisa el disco (o copia el proyecto a otro) y vuelve a intentar.", "Check the drive (or copy the project to another one) and try again."}},
    {"envio_reemplazado", {"El corte no llegó a Premiere: otro envío, hecho al mismo tiempo, ocupó su lugar. Tu corte sigue intacto en Corvelle.", "The edit didn't reach Premiere: another send, made at the same time, took its place. Your edit is still intact in Corvelle."}, {"Envíalo de nuevo cuando Premiere haya importado el otro.", "Send it again once Premiere has imported the other one."}},
    {"envio_sin_material", {"Se envió sin el material de una cámara: no encontramos su carpeta. En el editor sus clips aparecen sin conexión, y sus fragmentos que quedaron fuera del corte no van en «Rechazados» ni en «Sin usar».", "Sent without the footage of a camera: its folder is missing. In the editor its clips show as offline, and its pieces left out of the edit are not in “Rejected” or “Unused”."}, {"Conecta el disco y vuelve a exportar para tenerlo todo.", "Connect the drive and export again to have it all."}},
    {"envio_sin_registro", {"El corte se envió al editor, pero no se pudo guardar el registro del envío: Corvelle sigue mostrando el envío anterior como el último.", "The edit was sent to the editor, but the record of the send couldn't be saved: Corvelle still shows the previous send as the last one."}, {"Revisa el disco (o copia el proyecto a otro) antes del próximo envío.", "Check the drive (or copy the project to another one) before the next send."}},
    {"corte_sin_guardar", {"El último armado no se pudo guardar: su corte no se pudo escribir en el disco. Hay que armarlo de nuevo antes de exportarlo.", "The last build couldn't be saved: its edit couldn't be written to the drive. It has to be built again before it's exported."}, {"Revisa el disco y vuelve a armar el corte.", "Check the drive and build the edit again."}},
    {"conector_ocupado", {"El corte no se mandó a Premiere: otro programa tiene tomada la carpeta del conector. Tu corte sigue intacto en Corvelle.", "The edit wasn't sent to Premiere: another program is holding the connector's folder. Your edit is still intact in Corvelle."}, {"Espera a que ese programa termine y vuelve a mandarlo.", "Wait for that program to finish and send it again."}},
    {"conector_inutilizable", {"El corte no se mandó a Premiere: la carpeta del conector no se puede usar, hay algo que no es un archivo donde Corvelle deja el pedido. Tu corte sigue intacto en Corvelle.", "The edit wasn't sent to Premiere: the connector's folder can't be used, something that isn't a file is where Corvelle leaves its request. Your edit is still intact in Corvelle."}, {"Quita eso de la carpeta del conector y vuelve a mandarlo.", "Remove it from the connector's folder and send it again."}},
    {"interno", {"Algo salió mal en el motor.", "Something went wrong in the engine."}, {"Envíanos el registro desde Ayuda.", "Send us the log from Help."}},
}};

// Swaps in the platform's wording once, at compile time, so no reader ever sees the other one.
template <std::size_t N, std::size_t M>
constexpr std::array<EntradaCatalogo, N> con_reemplazos(std::array<EntradaCatalogo, N> base,
                                                        const std::array<EntradaCatalogo, M>& otras) {
    // `base` is taken by value, so this loop edits its own copy and leaves CATALOGO_BASE as it
    // was. A match replaces the whole row, message and action together, and keeps its position.
    // With no break, the last of two replacements for one code would win. A replacement whose code
    // is not in `base` changes nothing and raises no error, so a misspelt code in CATALOGO_LINUX
    // would silently leave the base wording in place.
    for (auto& e : base)
        for (const auto& o : otras)
            if (e.codigo == o.codigo) e = o;
    // The result has the same N rows in the same order; replacements never add a row. With the
    // Linux table, "sin_permiso" and "premiere_cerrado" come out changed and the other 57 rows as
    // they were.
    return base;
}

}  // namespace

// Constant expressions (the header's extern declaration gives them their linkage), so the Linux wording can be
// read while CATALOGO is made at compile time.
constexpr std::array<EntradaCatalogo, 1> CATALOGO_WINDOWS{{
    {"sin_permiso", {"Windows no deja leer esta carpeta.", "Windows is not allowing access to this folder."},
     {"Revisa que tu usuario de Windows pueda abrir esa carpeta: clic derecho › Propiedades › Seguridad.",
      "Check that your Windows user can open that folder: right-click › Properties › Security."}},
}};

// A row here must carry both texts in both languages, even where just one differs from the base,
// since con_reemplazos swaps entire rows. Its code has to be spelt exactly as in CATALOGO_BASE to
// have an effect. For "sin_permiso" this wording is used when the data carry no true
// `solo_lectura`; with that flag, _mensaje and _accion answer before they reach the catalogue.
constexpr std::array<EntradaCatalogo, 2> CATALOGO_LINUX{{
    {"sin_permiso", {"Linux no deja leer esta carpeta.", "Linux is not allowing access to this folder."},
     {"Revisa que tu usuario pueda abrir esa carpeta: clic derecho › Propiedades › Permisos.",
      "Check that your user can open that folder: right-click › Properties › Permissions."}},
    // No Premiere runs here to import the request later. The XML names its clips, it holds none: the footage and
    // the microphones' copies in the project's soundbench/ go with it, or every clip comes in offline.
    {"premiere_cerrado",
     {"Premiere no funciona en Linux: tu corte quedó en el XML. Llévalo a la computadora donde editas junto con las "
      "carpetas del material y la carpeta soundbench/ del proyecto (los micrófonos del corte): sin ellas, Premiere "
      "abre los clips sin conexión.",
      "Premiere doesn't run on Linux: your cut is in the XML. Take it to the computer you edit on together with the "
      "footage folders and the project's soundbench/ folder (the cut's microphones): without them, Premiere opens "
      "the clips offline."},
     {"Ábrelo allí en Premiere Pro; si te pide los archivos, reconéctalos desde esas carpetas.",
      "Open it there in Premiere Pro; if it asks for the files, relink them from those folders."}},
}};

// constinit makes the build fail if this table ever needs work at run time. It is therefore ready
// before any dynamic initialiser of the program runs, and an error raised that early can already
// look up its text. Lookups go through this table, not through CATALOGO_BASE.
constinit const std::array<EntradaCatalogo, 59> CATALOGO = con_reemplazos(CATALOGO_BASE, CATALOGO_LINUX);

// A row is chosen by code, `mitad` and `tercero`, and then by whether its placeholders can be
// filled. Within one key the order matters: a template that asks for more items must come before
// one that asks for fewer, or the fuller one would never be reached. For "sin_espacio" with a
// drive outside the project, the row with {necesario_gb} is tried before the one with just
// {libre_gb}. A new placeholder needs an item of that exact name in the error's data, or one that
// _mensaje derives.
constinit const std::array<PlantillaConDatos, 30> CON_DATOS{{
    {"sin_espacio", false, Tercero::si, {"No hay espacio suficiente en el disco del proyecto ({disco}): hacen falta {necesario_gb} GB libres y hay {libre_gb} GB.",
      "There is not enough space on the project drive ({disco}): it needs {necesario_gb} GB free and has {libre_gb} GB."}},
    {"sin_espacio", true, Tercero::si, {"Se llenó el disco del proyecto ({disco}). Lo ya analizado quedó guardado. Libera al menos {necesario_gb} GB y sigue desde donde quedó.",
      "The project drive ({disco}) is full. Everything analyzed so far was saved. Free up at least {necesario_gb} GB and continue where you left off."}},
    {"sin_espacio", false, Tercero::no, {"No hay espacio suficiente en el disco {disco}: hacen falta {necesario_gb} GB libres y hay {libre_gb} GB. No se perdió nada.",
      "There is not enough space on the drive {disco}: it needs {necesario_gb} GB free and has {libre_gb} GB. Nothing was lost."}},
    {"sin_espacio", false, Tercero::no, {"Se llenó el disco {disco}: quedan {libre_gb} GB libres. No se perdió nada.",
      "The drive {disco} is full: {libre_gb} GB free. Nothing was lost."}},
    {"sin_espacio", true, Tercero::no, {"Se llenó el disco {disco}. Lo ya analizado quedó guardado. Libera espacio en ese disco y sigue desde donde quedó.",
      "The drive {disco} is full. Everything analyzed so far was saved. Free up space on that drive and continue where you left off."}},
    {"sin_espacio", false, Tercero::nada, {"Se llenó un disco. No se perdió nada.",
      "A drive is full. Nothing was lost."}},
    {"sin_espacio", true, Tercero::nada, {"Se llenó un disco. Lo ya analizado quedó guardado. Libera espacio y sigue desde donde quedó.",
      "A drive is full. Everything analyzed so far was saved. Free up space and continue where you left off."}},
    // Before a job: the camera and its folder are named, with the card or drive when it is one.
    {"disco_desconectado", false, Tercero::nada, {"La tarjeta o disco «{volumen}» de {la_camara} no está conectado: no encontramos su carpeta {carpeta}. No se perdió nada.",
      "The card or drive “{volumen}” for {the_camera} is not connected: its folder {carpeta} is missing. Nothing was lost."}},
    {"disco_desconectado", false, Tercero::nada, {"Las tarjetas o discos {los_discos} no están conectados: no encontramos sus carpetas de cámara. No se perdió nada.",
      "The cards or drives {the_drives} are not connected: their camera folders are missing. Nothing was lost."}},
    {"disco_desconectado", false, Tercero::nada, {"La tarjeta o disco «{volumen}» no está conectado: no encontramos una carpeta de cámara. No se perdió nada.",
      "The card or drive “{volumen}” is not connected: a camera folder is missing. Nothing was lost."}},
    {"disco_desconectado", false, Tercero::nada, {"No encontramos las carpetas de {las_camaras}: el disco puede estar desconectado. No se perdió nada.",
      "The folders of {the_cameras} are missing: the drive may be disconnected. Nothing was lost."}},
    {"disco_desconectado", false, Tercero::nada, {"No encontramos la carpeta de {la_camara}: {carpeta}. El disco puede estar desconectado. No se perdió nada.",
      "The folder of {the_camera} is missing: {carpeta}. The drive may be disconnected. Nothing was lost."}},
    {"sin_videos", false, Tercero::nada, {"No encontramos videos en {las_carpetas}.", "No videos were found in {the_folders}."}},
    {"clips_cortos", false, Tercero::nada, {"Ningún clip dura al menos {minimo} s: el corte quedó sin planos.", "No clip is at least {minimo} s long: the edit has no shots."}},
    // The file is named: the user has it to fix or move, and only that one.
    {"cambios_ilegibles", false, Tercero::nada, {"No pudimos leer {archivo}, donde están los cambios que hiciste a mano. No lo tocamos, para no perderlos, y no seguimos sin ellos.",
      "We couldn't read {archivo}, which holds the changes you made by hand. We left it untouched so they aren't lost, and didn't go on without them."}},
    {"carpeta_con_archivos", false, Tercero::nada, {"Esta carpeta ya tiene archivos con los nombres que escribe Corvelle ({nombres}): el proyecto los reemplazaría. No se tocaron.",
      "This folder already holds files with the names Corvelle writes ({nombres}): the project would replace them. They were not touched."}},
    // A stretch of a clip the clip does not have: its length is said.
    {"rescate_invalido", false, Tercero::nada, {"«{nombre}» dura {duracion} s: ese fragmento queda después de su final. No se cambió nada.",
      "“{nombre}” lasts {duracion} s: that fragment lies past its end. Nothing was changed."}},
    {"discurso_entero", false, Tercero::nada, {"Ese fragmento es parte del discurso de «{nombre}», que entra entero al corte: quitar sólo una parte no lo saca. No se cambió nada.",
      "That fragment is part of the speech in “{nombre}”, which goes into the edit whole: taking out only part of it doesn't remove it. Nothing was changed."}},
    // The clips the cut would have used as they no longer are, by name.
    {"medios_cambiados", false, Tercero::nada, {"«{el_archivo}» cambió en el disco después del análisis (se reemplazó o todavía se estaba copiando): el corte no puede usarlo como se analizó.",
      "“{el_archivo}” changed on the disk after the analysis (it was replaced, or was still being copied): the edit can't use it as it was analyzed."}},
    {"medios_cambiados", false, Tercero::nada, {"{los_archivos} cambiaron en el disco después del análisis (se reemplazaron o todavía se estaban copiando): el corte no puede usarlos como se analizaron.",
      "{the_files} changed on the disk after the analysis (they were replaced, or were still being copied): the edit can't use them as they were analyzed."}},
    {"disco_desconectado", true, Tercero::nada, {"Se desconectó la tarjeta o disco «{volumen}» de {la_camara}. Lo ya analizado quedó guardado. Conéctalo para seguir desde donde quedó, o sigue sin esa cámara.",
      "The card or drive “{volumen}” for {the_camera} was disconnected. Everything analyzed so far was saved. Connect it to continue where you left off, or continue without that camera."}},
    {"disco_desconectado", true, Tercero::nada, {"Se desconectó el disco de {la_camara}. Lo ya analizado quedó guardado. Conéctalo para seguir desde donde quedó, o sigue sin esa cámara.",
      "The drive for {the_camera} was disconnected. Everything analyzed so far was saved. Connect it to continue where you left off, or continue without that camera."}},
    // The file and the cause, as the system gave it.
    {"escritura_fallida", false, Tercero::nada, {"No se pudo escribir {archivo}: {la_causa}. No se perdió nada: quedó como estaba.",
      "Couldn't write {archivo}: {the_cause}. Nothing was lost: it was left as it was."}},
    // A send that went without a camera's footage: which, and what the editor gets of it.
    {"envio_sin_material", false, Tercero::nada, {"Se envió sin el material de {la_camara}: no encontramos su carpeta {carpeta}. En el editor sus clips aparecen sin conexión, y sus fragmentos que quedaron fuera del corte no van en «Rechazados» ni en «Sin usar».",
      "Sent without the footage of {the_camera}: its folder {carpeta} is missing. In the editor its clips show as offline, and its pieces left out of the edit are not in “Rejected” or “Unused”."}},
    {"envio_sin_material", false, Tercero::nada, {"Se envió sin el material de {las_camaras}: no encontramos sus carpetas. En el editor sus clips aparecen sin conexión, y sus fragmentos que quedaron fuera del corte no van en «Rechazados» ni en «Sin usar».",
      "Sent without the footage of {the_cameras}: their folders are missing. In the editor their clips show as offline, and their pieces left out of the edit are not in “Rejected” or “Unused”."}},
    // The send reached the editor; its record did not reach the disk.
    {"conector_ocupado", false, Tercero::nada, {"El corte no se mandó a Premiere: otro programa tiene tomada la carpeta del conector ({carpeta}). Tu corte sigue intacto en Corvelle.",
      "The edit wasn't sent to Premiere: another program is holding the connector's folder ({carpeta}). Your edit is still intact in Corvelle."}},
    {"conector_inutilizable", false, Tercero::nada, {"El corte no se mandó a Premiere: la carpeta del conector no se puede usar, {archivo} no es un archivo. Tu corte sigue intacto en Corvelle.",
      "The edit wasn't sent to Premiere: the connector's folder can't be used, {archivo} isn't a file. Your edit is still intact in Corvelle."}},
    {"envio_sin_registro", false, Tercero::nada, {"El corte se envió a {editor}, pero no se pudo guardar su registro en {archivo}: {la_causa}. Corvelle sigue mostrando el envío anterior como el último.",
      "The edit was sent to {editor}, but its record couldn't be saved in {archivo}: {the_cause}. Corvelle still shows the previous send as the last one."}},
    {"envio_reemplazado", false, Tercero::nada, {"El corte no llegó a Premiere: el envío de «{proyecto}», hecho al mismo tiempo, ocupó su lugar. Tu corte sigue intacto en Corvelle.",
      "The edit didn't reach Premiere: the send of “{proyecto}”, made at the same time, took its place. Your edit is still intact in Corvelle."}},
    // The library and its package, for the user (or whoever keeps the machine) to install.
    {"falta_biblioteca", false, Tercero::nada, {"Falta la biblioteca del sistema {biblioteca} (del paquete {paquete}), con la que Corvelle lee videos e imágenes. Instala ese paquete (sudo apt install {paquete}) y vuelve a intentar.",
      "The system library {biblioteca} (package {paquete}), which Corvelle reads videos and images with, is missing. Install that package (sudo apt install {paquete}) and try again."}},
}};

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// freed. Callers use the null result as a test: advertencia refuses an uncatalogued code, and
// fin_por_fallo sends "interno" in its place.
const EntradaCatalogo* en_catalogo(std::string_view codigo) {
    // A plain scan is enough for 59 rows read when something has failed. The comparison is exact,
    // byte by byte, so a code in another case or with a stray space is not found.
    for (const auto& e : CATALOGO)
        if (e.codigo == codigo) return &e;
    return nullptr;
}

// Used where a text has to come out whatever the code is: _mensaje and _accion end here, so an
// unknown code still gives the user a message and an action.
const EntradaCatalogo& entrada_o_interno(std::string_view codigo) {
    if (const auto* e = en_catalogo(codigo)) return *e;
    // The pointer is dereferenced without a test, which holds as long as "interno" is a row of the
    // catalogue. Removing or renaming that row would make this a null dereference for unknown
    // codes.
    return *en_catalogo("interno");
}

// The base class is built first and copies the code for what(); the code is moved into the member
// after that, so both hold the full text. Null data become an empty map, which lets handlers read
// `datos` as a map without testing for null. The code is not checked against the catalogue here;
// that happens when the error is reported.
ErrorMotor::ErrorMotor(std::string codigo_, Valor datos_)
    : std::runtime_error(codigo_), codigo(std::move(codigo_)), datos(datos_.es_nulo() ? Valor::mapa() : std::move(datos_)) {}

namespace {

// A text shorter than the prefix gives false and does not throw, since compare cuts the range at
// the end of the text. The comparison is by bytes and case counts, so _mensaje lowers the name
// first. Accents count too, which is why it asks for both "cámara" and "camara".
bool empieza(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

// Text goes in with its own characters, and other kinds of value through the general text form.
// Names in the data can thus be numbers, such as a camera called 2, and still be listed or quoted.
std::string como_texto(const Valor& v) { return v.es_texto() ? v.como_texto() : herramientas::str(v); }

// "«A», «B» y «C»": every element but the last wrapped and joined by a comma, then the conjunction.
std::string enumerar(const std::vector<std::string>& xs, std::string_view abre, std::string_view cierra,
                     std::string_view y) {
    // Needs at least two elements: with one the result would begin with a space before the
    // conjunction, and with none there is no last element to read. _mensaje calls it just for
    // lists longer than one and words the single case itself.
    std::string r;
    // Writing the bound as i + 1 < size avoids size() - 1, which would wrap around to a huge
    // number on an empty vector. For A, B and C the loop handles i = 0 and 1 and leaves C to the
    // line after it.
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        // The comma goes before each element but the first, so none is left hanging in front of
        // the conjunction. With two elements there is no comma at all: "«A» y «B»".
        if (i) r += ", ";
        r.append(abre).append(xs[i]).append(cierra);
    }
    r.append(" ").append(y).append(" ").append(abre).append(xs.back()).append(cierra);
    return r;
}

// An item as it goes into a message: floats through %g, with a decimal comma in Spanish.
std::string en_texto(const Valor& v, bool espanol) {
    // Only floats are reformatted. Whole numbers and texts go through como_texto, so a dot inside
    // a file name or a path is never turned into a comma.
    if (v.es_real()) {
        char buf[64];
        // %g keeps six significant digits and drops trailing zeros: 12.50 gives "12.5" and 30.0
        // gives "30". From a million up it changes to exponent form, so 1234567.0 would read
        // "1.23457e+06". The longest such output is far shorter than the 64 bytes of the buffer.
        std::snprintf(buf, sizeof buf, "%g", v.como_real());
        std::string r = buf;
        // 2.5 becomes "2,5" in the Spanish text and stays "2.5" in the English one. This is why
        // llenar is told which language it is filling.
        if (espanol)
            for (char& c : r)
                if (c == '.') c = ',';
        return r;
    }
    return como_texto(v);
}

// Fills every {name} of `plantilla`; nothing when an item is missing.
std::optional<std::string> llenar(std::string_view plantilla, const Valor& datos, bool espanol) {
    // The text is copied in pieces: what stands before a brace, then the item's value, then on
    // from after the closing brace. "hay {libre_gb} GB" with libre_gb = 3.5 gives "hay ", "3,5"
    // and " GB" in Spanish. Values are appended and not scanned again, so a file name that
    // contains braces does not start another placeholder.
    std::string r;
    std::size_t i = 0;
    while (i < plantilla.size()) {
        std::size_t a = plantilla.find('{', i);
        // With no further placeholder the rest of the template is copied and the loop ends. A
        // template without any, such as "Se llenó un disco. No se perdió nada.", takes this path
        // at once and therefore always fills.
        if (a == std::string_view::npos) {
            r.append(plantilla.substr(i));
            break;
        }
        // The closing brace is taken for granted, so each "{" in CON_DATOS must have its "}".
        // Without it, b + 1 would wrap to 0 and the loop would start over from the beginning of
        // the template.
        std::size_t b = plantilla.find('}', a);
        r.append(plantilla.substr(i, a - i));
        const Valor* v = datos.buscar(plantilla.substr(a + 1, b - a - 1));
        // A missing item rejects the template as a whole, and the text built so far is dropped.
        // _mensaje depends on this to move on to a row that asks for less, so the user never sees
        // a bare {name}. The test is for presence alone; what the item holds is not judged.
        if (!v) return std::nullopt;
        r += en_texto(*v, espanol);
        i = b + 1;
    }
    return r;
}

// Callers often pass strings joined on the spot. Those temporaries live until the end of the
// return expression they appear in, so the views in `p` must be used here and not kept for later.
Valor par_valor(const Par& p) {
    return Valor::mapa({{"es", Valor(p.es)}, {"en", Valor(p.en)}});
}

}  // namespace

namespace {

// A refused write on a disk mounted read-only: no right of the user's is missing, the disk takes no writes.
bool solo_lectura(std::string_view codigo, const Valor& datos) {
    // The map test comes first because _mensaje and _accion also accept null data; the && stops
    // before any item is read from a value that is not a map. The flag counts just with
    // "sin_permiso" and is ignored under other codes.
    return codigo == "sin_permiso" && datos.es_mapa() && datos.obtener("solo_lectura").verdad();
}

// No room because the user's quota on the drive ran out, which the drive's free bytes do not show: the message says
// full or over its quota, and names no free or needed figure.
bool por_cuota(std::string_view codigo, const Valor& datos) {
    // The test on the code keeps a `cuota` item in another error's data from changing that error's
    // text. Both _mensaje and _accion ask this same question, so the message about the quota comes
    // with advice about the quota.
    return codigo == "sin_espacio" && datos.es_mapa() && datos.obtener("cuota").verdad();
}

// No room for one more file on a drive that still has free bytes (its count of files is spent): the message says
// so, and names no gigabytes to free, which would not help.
bool por_archivos(std::string_view codigo, const Valor& datos) {
    // The catalogue's action for "sin_espacio" is to free up space, which does not help when it is
    // the number of files that ran out. This test lets _accion suggest deleting files, or moving
    // the project, before that text is reached.
    return codigo == "sin_espacio" && datos.es_mapa() && datos.obtener("sin_archivos").verdad();
}

// Builds its sentences by hand and not from CON_DATOS, because the drive, whose drive it is, the
// counts and the ending vary independently. The caller must already know that `datos` is a map,
// which por_archivos has checked.
Valor mensaje_archivos(const Valor& datos) {
    const bool mitad = datos.obtener("mitad").verdad();
    // These endings begin with a space because they are joined after a sentence that may or may
    // not include the counts. `mitad` selects the promise that fits: work done so far was saved,
    // or nothing was lost.
    const std::string es_fin = mitad ? " Lo ya analizado quedó guardado." : " No se perdió nada.";
    const std::string en_fin = mitad ? " Everything analyzed so far was saved." : " Nothing was lost.";
    const Valor disco = datos.obtener("disco");
    // This general wording stands when the data give no drive name, or an empty one. The block
    // below then replaces it entirely, not in part.
    std::string es = "Un disco se quedó sin lugar para archivos nuevos, aunque tiene espacio libre.";
    std::string en = "A drive has run out of room for new files, though it has free space.";
    if (disco.es_texto() && !disco.como_texto().empty()) {
        const std::string d = disco.como_texto();
        // A drive whose data do not say whose it is counts as the project's. _mensaje uses the
        // same default when it chooses between Tercero::si and Tercero::no, so the two ways of
        // building a message agree.
        const bool del_proyecto = datos.obtener("del_proyecto", Valor(true)).verdad();
        es = (del_proyecto ? "El disco del proyecto (" + d + ")" : "El disco " + d) +
             " se quedó sin lugar para archivos nuevos, aunque tiene espacio libre.";
        en = (del_proyecto ? "The project drive (" + d + ")" : "The drive " + d) +
             " has run out of room for new files, though it has free space.";
        const Valor n = datos.obtener("archivos_necesarios"), hay = datos.obtener("archivos_libres");
        // The figures are given just for a failure before the work, when both are whole numbers,
        // and just when the drive is named, since this sits inside that block. With 5000 files
        // needed and 120 free, the Spanish text adds " Este trabajo crea unos 5000 y caben 120."
        // If either count is missing the sentence is left out, so no half of the comparison
        // appears alone.
        if (!mitad && n.es_entero() && hay.es_entero()) {
            es += " Este trabajo crea unos " + std::to_string(n.como_entero()) + " y caben " +
                  std::to_string(hay.como_entero()) + ".";
            en += " This job makes about " + std::to_string(n.como_entero()) + " and there is room for " +
                  std::to_string(hay.como_entero()) + ".";
        }
    }
    return par_valor({es + es_fin, en + en_fin});
}

// Same inputs as mensaje_archivos, but the sentence admits two causes, a full drive or a spent
// quota, and gives no figures. The endings carry no leading space here because each sentence
// before them already ends with one.
Valor mensaje_cuota(const Valor& datos) {
    const bool mitad = datos.obtener("mitad").verdad();
    const std::string es_fin = mitad ? "Lo ya analizado quedó guardado." : "No se perdió nada.";
    const std::string en_fin = mitad ? "Everything analyzed so far was saved." : "Nothing was lost.";
    const Valor disco = datos.obtener("disco");
    // Without a usable drive name the text says "un disco". Returning here also means the code
    // below can read `disco` as a text that is not empty.
    if (!disco.es_texto() || disco.como_texto().empty())
        return par_valor({"Se llenó un disco o tu cuota en él. " + es_fin, "A drive is full or over its quota. " + en_fin});
    const std::string d = disco.como_texto();
    // The project's drive has its name in parentheses after the description, and another drive is
    // named directly: "el disco del proyecto (X)" against "el disco X".
    if (datos.obtener("del_proyecto", Valor(true)).verdad())
        return par_valor({"Se llenó el disco del proyecto (" + d + ") o tu cuota en él. " + es_fin,
                          "The project drive (" + d + ") is full or over its quota. " + en_fin});
    return par_valor({"Se llenó el disco " + d + " o tu cuota en él. " + es_fin,
                      "The drive " + d + " is full or over its quota. " + en_fin});
}

// The cause of a failed write in both languages, from its error's symbol; the system's own text for another.
std::pair<std::string, std::string> causa_de_escritura(const Valor& datos) {
    // The item `error` holds the symbol of a system error, such as "EIO", not its number. When it
    // is absent the empty string matches none of the cases below and control reaches the fallback
    // on `detalle`.
    const std::string error = datos.obtener("error").texto_o("");
    if (error == "EIO") return {"error de entrada/salida", "input/output error"};
    if (error == "EFBIG")
        return {"el archivo pasa del tamaño que permiten el disco o el sistema",
                "the file is larger than the drive or the system allows"};
    // For the user these three come to the same thing: the path to the file no longer leads to its
    // folder. ENOENT on a write that creates a file means that a folder on the way is missing,
    // hence the wording about the folder and not the file.
    if (error == "ENOENT" || error == "ENOTDIR" || error == "ESTALE")
        return {"su carpeta ya no está donde estaba", "its folder is no longer where it was"};
    if (error == "EBUSY" || error == "ETXTBSY") return {"el archivo está en uso", "the file is in use"};
    if (error == "EMFILE" || error == "ENFILE") return {"hay demasiados archivos abiertos", "too many files are open"};
    // For symbols without a wording of their own, the detail text is preferred, then the symbol,
    // then "?". The cause is therefore never empty, and the sentence "No se pudo escribir
    // {archivo}: {la_causa}." always has something after its colon.
    std::string detalle = datos.obtener("detalle").texto_o("");
    if (detalle.empty()) detalle = error.empty() ? "?" : error;
    std::string en = detalle;
    // The English cause follows a colon in the middle of a sentence, so its capital is lowered:
    // "Permission denied" becomes "permission denied". Only ASCII letters are touched, which
    // leaves a text that starts with a multibyte character intact. The Spanish version quotes the
    // detail in parentheses and keeps it as it came.
    if (!en.empty() && en[0] >= 'A' && en[0] <= 'Z') en[0] = static_cast<char>(en[0] - 'A' + 'a');
    return {"error del sistema (" + detalle + ")", en};
}

}  // namespace

// The special cases come first because their flags share a code with a more general failure whose
// advice would mislead: a read-only drive, for instance, is not cured by changing the user's
// permissions. `datos` may be null, since each test checks for a map before it reads. Unlike the
// message, the action does not change with `mitad` and has no placeholders.
Valor _accion(std::string_view codigo, const Valor& datos) {
    if (por_archivos(codigo, datos))
        return par_valor({"Borra en ese disco archivos que no necesites (muchos archivos pequeños agotan ese lugar), o "
                          "lleva el proyecto a otro disco, y vuelve a intentar.",
                          "Delete files you don't need on that drive (many small files use up that room), or move "
                          "the project to another drive, and try again."});
    if (por_cuota(codigo, datos))
        return par_valor({"Libera espacio en ese disco, o pide más cuota a quien lo administra, y vuelve a intentar.",
                          "Free up space on that drive, or ask whoever runs it for a larger quota, and try again."});
    if (solo_lectura(codigo, datos))
        return par_valor({"Copia el proyecto a un disco donde se pueda escribir, o conecta este disco con permiso de "
                          "escritura.",
                          "Copy the project to a drive that can be written to, or connect this drive with write "
                          "access."});
    // This is the usual path. An uncatalogued code gets the action of "interno", the same fallback
    // that _mensaje takes, so message and action belong to the same entry.
    return par_valor(entrada_o_interno(codigo).accion);
}

// Works in four steps: failures with a message of their own return at once; items the templates
// need are derived from the data; CON_DATOS is searched by key; and the catalogue text is the last
// resort. Missing or odd data therefore cost detail, not the message. For "sin_videos" with
// carpetas = ["A"], the derived item is "la carpeta «A»" and the result is "No encontramos videos
// en la carpeta «A».".
Valor _mensaje(std::string_view codigo, const Valor& datos_) {
    if (solo_lectura(codigo, datos_))
        return par_valor({"El disco de esta carpeta es de solo lectura: no se puede escribir en él.",
                          "This folder's drive is read-only: nothing can be written to it."});
    // These checks must come before the template search. The data of such a failure may also hold
    // `disco`, `necesario_gb` and `libre_gb`, which would fill a "sin_espacio" row and tell the
    // user to free gigabytes that are not the problem.
    if (por_cuota(codigo, datos_)) return mensaje_cuota(datos_);
    if (por_archivos(codigo, datos_)) return mensaje_archivos(datos_);
    // The derived items below are added to this copy, which keeps them out of the caller's data;
    // error() sends those same data as fields of the event. Anything that is not a map counts as
    // having no items.
    Valor datos = datos_.es_mapa() ? datos_.copia() : Valor::mapa();
    // "escritura_fallida" has its cause worked out here each time, replacing one already in the
    // data. "envio_sin_registro" may arrive with its cause already worded, and then it is kept.
    // Two names are needed, `la_causa` and `the_cause`, because one map fills both languages.
    if (codigo == "escritura_fallida" || (codigo == "envio_sin_registro" && !datos.contiene("the_cause"))) {
        const auto [es, en] = causa_de_escritura(datos);
        datos.poner("la_causa", Valor(es));
        datos.poner("the_cause", Valor(en));
    }
    // `mitad` must match a row exactly; there is no second try with the other value, as there is
    // for `tercero`. A code whose templates are all for false, such as "sin_videos", falls back to
    // its catalogue message when `mitad` is true.
    bool mitad = datos.obtener("mitad").verdad();
    Tercero tercero = Tercero::nada;
    // The presence of `disco` decides first, and `del_proyecto` is looked at just when it is
    // there, with true as the default. Without a drive the flag has no effect and the key stays at
    // `nada`.
    if (datos.contiene("disco"))
        tercero = datos.obtener("del_proyecto", Valor(true)).verdad() ? Tercero::si : Tercero::no;

    // When there is no camera, neither item is added and the templates that name one are skipped.
    // That is how the data choose between the "disco_desconectado" rows.
    Valor cam = datos.obtener("camara");
    if (cam.verdad()) {
        std::string nombre = como_texto(cam);
        // Lowered just to compare; the message keeps the name as the user wrote it. A name that is
        // not a text leaves this empty and is worded by the else branch.
        std::string bajo = cam.es_texto() ? minusculas(nombre) : std::string();
        // Avoids saying the word twice: "Cámara 2" is used as it is, while "Dron" becomes "la
        // cámara «Dron»" and "camera “Dron”". All three spellings are accepted for both languages,
        // so "Camera B" also stays unchanged in the Spanish text.
        if (cam.es_texto() && (empieza(bajo, "cámara") || empieza(bajo, "camara") || empieza(bajo, "camera"))) {
            datos.poner("la_camara", Valor(nombre));
            datos.poner("the_camera", Valor(nombre));
        } else {
            datos.poner("la_camara", Valor("la cámara «" + nombre + "»"));
            datos.poner("the_camera", Valor("camera “" + nombre + "”"));
        }
    }
    Valor camaras = datos.obtener("camaras");
    // A list of one adds nothing, because the plural sentences would not agree with it; one camera
    // is expected in `camara`. For ["A", "B"] the items are "las cámaras «A» y «B»" and "cameras
    // “A” and “B”".
    if (camaras.es_lista() && camaras.tamano() > 1) {
        std::vector<std::string> xs;
        for (const auto& c : camaras.elementos()) xs.push_back(como_texto(c));
        datos.poner("las_camaras", Valor("las cámaras " + enumerar(xs, "«", "»", "y")));
        datos.poner("the_cameras", Valor("cameras " + enumerar(xs, "“", "”", "and")));
    }
    Valor carpetas = datos.obtener("carpetas");
    // Folders have one template for any number of them, so the article and the noun are part of
    // the item: "la carpeta «A»" or "las carpetas «A» y «B»". An empty list gives no item, and
    // "sin_videos" then uses its catalogue message.
    if (carpetas.es_lista() && carpetas.tamano() == 1) {
        const std::string c = como_texto(carpetas[0]);
        datos.poner("las_carpetas", Valor("la carpeta «" + c + "»"));
        datos.poner("the_folders", Valor("the folder “" + c + "”"));
    } else if (carpetas.es_lista() && carpetas.tamano() > 1) {
        std::vector<std::string> xs;
        for (const auto& c : carpetas.elementos()) xs.push_back(como_texto(c));
        datos.poner("las_carpetas", Valor("las carpetas " + enumerar(xs, "«", "»", "y")));
        datos.poner("the_folders", Valor("the folders " + enumerar(xs, "“", "”", "and")));
    }
    Valor archivos = datos.obtener("archivos");
    // One file and several files fill different templates, since the verb changes too. The quotes
    // of `el_archivo` are in the template, so the bare name goes in here; the names in
    // `los_archivos` bring their own quotes from enumerar. Exactly one of the two items is set,
    // which selects the row.
    if (archivos.es_lista() && archivos.tamano() == 1) {
        datos.poner("el_archivo", Valor(como_texto(archivos[0])));
    } else if (archivos.es_lista() && archivos.tamano() > 1) {
        std::vector<std::string> xs;
        for (const auto& a : archivos.elementos()) xs.push_back(como_texto(a));
        datos.poner("los_archivos", Valor(enumerar(xs, "«", "»", "y")));
        datos.poner("the_files", Valor(enumerar(xs, "“", "”", "and")));
    }
    Valor vols = datos.obtener("volumenes");
    // Several drives fill the "{los_discos}" sentence. A single one is named through the separate
    // item `volumen`, which the templates read directly from the data, so nothing is derived for
    // it here.
    if (vols.es_lista() && vols.tamano() > 1) {
        std::vector<std::string> xs;
        for (const auto& v : vols.elementos()) xs.push_back(como_texto(v));
        datos.poner("los_discos", Valor(enumerar(xs, "«", "»", "y")));
        datos.poner("the_drives", Valor(enumerar(xs, "“", "”", "and")));
    }

    // The exact third key is tried first, then `nada`, whose "sin_espacio" rows need no items.
    // Take "sin_espacio" with `disco` = "X", `del_proyecto` false and no other data: the rows for
    // `no` lack {necesario_gb} or {libre_gb}, so the second pass gives "Se llenó un disco. No se
    // perdió nada." When the key is already `nada`, the second pass repeats the first and changes
    // nothing.
    for (Tercero t : {tercero, Tercero::nada}) {
        for (const auto& p : CON_DATOS) {
            if (p.codigo != codigo || p.mitad != mitad || p.tercero != t) continue;
            // Both languages are filled from the same map, each with its own names for derived
            // items, such as {la_camara} and {the_camera}.
            auto es = llenar(p.plantilla.es, datos, true);
            auto en = llenar(p.plantilla.en, datos, false);
            // A row counts just when both texts came out whole. Accepting one alone would leave
            // the pair with a gap, or with sentences from two different rows. If either fails, the
            // search goes on to the next row of the same key.
            if (es && en) return Valor::mapa({{"es", Valor(*es)}, {"en", Valor(*en)}});
        }
    }
    // Reached when the code has no template for this key or when each candidate lacked an item.
    // The catalogue texts have no placeholders, so this step cannot fail for want of data.
    return par_valor(entrada_o_interno(codigo).mensaje);
}

}  // namespace vion::eventos
