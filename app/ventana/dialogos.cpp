// The native file and folder pickers, as the window and the bridge (where it has a display) both show them.
#include <gtk/gtk.h>

#include <cstdlib>

#include "app/ventana/puertas.h"
#include "front/configuracion.h"

namespace corvelle::puertas {

namespace cf = corvelle::configuracion;

// The picker being shown: its run is a loop of its own, which an exit has to end before the program's loop can.
thread_local GtkNativeDialog* abierto = nullptr;

Valor elegir_archivos(GtkWindow* padre, const std::string& op, const Valor& args) {
    const std::string titulo = args.obtener("titulo").texto_o(std::string(cf::NOMBRE));
    const bool carpeta = args.obtener("carpeta").bool_o(false);
    const bool varios = args.obtener("multiple").bool_o(false);
    GtkFileChooserAction accion = op == "guardar" ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : carpeta      ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                 : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* d = gtk_file_chooser_native_new(titulo.c_str(), padre, accion, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), varios);
    // Left without a folder the chooser opens on its recent files, where a typed path (Ctrl+L) does nothing: it
    // opens in the folder asked for, else (none, or one not there) in the home folder.
    const Valor& desde = args.obtener("ruta");
    if (!(desde.es_texto() && !desde.como_texto().empty() &&
          g_file_test(desde.como_texto().c_str(), G_FILE_TEST_IS_DIR) &&
          gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), desde.como_texto().c_str())))
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), g_get_home_dir());
    const Valor& filtros = args.obtener("filtros");
    if (filtros.es_lista())
        for (const Valor& fi : filtros.como_lista()) {
            GtkFileFilter* ff = gtk_file_filter_new();
            gtk_file_filter_set_name(ff, fi.obtener("nombre").texto_o("").c_str());
            const Valor& exts = fi.obtener("extensiones");
            if (exts.es_lista())
                for (const Valor& e : exts.como_lista()) gtk_file_filter_add_pattern(ff, ("*." + e.texto_o("")).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(d), ff);
        }
    Valor r;
    GtkNativeDialog* previo = abierto;
    abierto = GTK_NATIVE_DIALOG(d);
    const gint respuesta = gtk_native_dialog_run(GTK_NATIVE_DIALOG(d));
    abierto = previo;
    if (respuesta == GTK_RESPONSE_ACCEPT) {
        GSList* nombres = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
        Valor lista = Valor::lista();
        for (GSList* x = nombres; x != nullptr; x = x->next) lista.push_back(Valor(static_cast<const char*>(x->data)));
        g_slist_free_full(nombres, g_free);
        r = varios ? lista : (lista.vacio() ? Valor() : lista[0]);
    }
    g_object_unref(d);
    // Without a window no main loop runs here afterwards: the picker's window goes now, not at the next picker.
    if (padre == nullptr)
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    return r;
}

void cerrar_selector() {
    if (abierto != nullptr) gtk_native_dialog_hide(abierto);
}

bool pantalla_para_dialogos() {
    // GTK is set up once, on the first picker, by the thread that shows every one of them.
    static const bool hay = [] {
        const char* x = std::getenv("DISPLAY");
        const char* w = std::getenv("WAYLAND_DISPLAY");
        return ((x != nullptr && *x != '\0') || (w != nullptr && *w != '\0')) && gtk_init_check(nullptr, nullptr);
    }();
    return hay;
}

}  // namespace corvelle::puertas
