// The window: GTK 3 with a WebKitGTK view showing the page from the program's own scheme corvelle://app/.
// Commands and facility calls come by the message handler `corvelle` and are answered on its reply; events go
// to the page in order as `window.__corvelle_evento(nombre, carga)`.
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/servidor.h"
#include "app/ventana/puertas.h"
#include "core/plataforma.h"
#include "front/configuracion.h"

namespace corvelle::puertas {

namespace {

namespace cf = corvelle::configuracion;
namespace hm = vion::herramientas;

constexpr const char* ORIGEN = "corvelle://app";
// How long informational attention keeps the urgency hint.
constexpr guint ATENCION_CORTA_MS = 3000;

std::string cadena_js(const std::string& s) { return shell::texto_para_pagina(Valor(s)); }

class Ventana : public shell::Puerta {
public:
    explicit Ventana(shell::Aplicacion& app) : app_(app), comandos_(app) {}

    // The tests' switch: the web view is driven by WebKitWebDriver (which starts the program with it).
    bool automatizado = false;

    bool emitir(const std::string& nombre, const Valor& carga) override {
        if (!shell::nombre_de_evento_valido(nombre)) return false;
        std::string js = "window.__corvelle_evento && window.__corvelle_evento(" + cadena_js(nombre) + "," +
                         shell::texto_para_pagina(carga) + ")";
        bool programar;
        {
            std::lock_guard l(m_);
            cola_.push_back(std::move(js));
            programar = !programado_;
            programado_ = true;
        }
        if (programar) g_idle_add(&Ventana::vaciar_cola, this);
        return true;
    }
    bool terminar(int codigo) override {
        auto* datos = new std::pair<Ventana*, int>(this, codigo);
        g_idle_add(
            [](gpointer p) -> gboolean {
                auto* d = static_cast<std::pair<Ventana*, int>*>(p);
                d->first->codigo_ = d->second;
                // An open chooser or message box runs a loop inside this one: it is closed as cancelled, or the
                // quit would wait on the user.
                d->first->cerrar_abiertos();
                g_application_quit(G_APPLICATION(d->first->gapp_));
                delete d;
                return G_SOURCE_REMOVE;
            },
            datos);
        return true;
    }
    void cerrar_abiertos() {
        cerrar_selector();
        if (dialogo_ != nullptr) gtk_dialog_response(GTK_DIALOG(dialogo_), GTK_RESPONSE_DELETE_EVENT);
    }
    bool minimizar() override {
        if (ventana_ == nullptr) return false;
        gtk_window_iconify(GTK_WINDOW(ventana_));
        return true;
    }
    void reiniciar() override { reejecutar(); }

    // The start-up failure: "no se pudo iniciar la app: " and the cause, on the standard error and, where a
    // display is open, in an error box.
    static void fallo_de_arranque(const std::string& causa, bool mostrar) {
        const std::string texto = "no se pudo iniciar la app: " + causa;
        std::cerr << texto << std::endl;
        if (!mostrar) return;
        GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                              "no se pudo iniciar la app");
        gtk_window_set_title(GTK_WINDOW(d), cf::NOMBRE.data());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", causa.c_str());
        gtk_dialog_run(GTK_DIALOG(d));
        gtk_widget_destroy(d);
    }

    // No display to open: said in the language the page would take (the locale's, Spanish for "es…", else
    // English), with the way that needs none.
    static std::string sin_pantalla() {
        const char* x = std::getenv("DISPLAY");
        const char* w = std::getenv("WAYLAND_DISPLAY");
        const std::string variables =
            std::string("DISPLAY=") + (x != nullptr ? x : "") + ", WAYLAND_DISPLAY=" + (w != nullptr ? w : "");
        std::string_view idioma;
        for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* l = std::getenv(v);
            if (l != nullptr && *l != '\0') {
                idioma = l;
                break;
            }
        }
        if (idioma.starts_with("es"))
            return "no se pudo iniciar la app: no hay pantalla (" + variables +
                   "); «corvelle --sin-ventana» abre Corvelle en un navegador";
        return "could not start the app: there is no display (" + variables +
               "); \"corvelle --sin-ventana\" opens Corvelle in a browser";
    }

    int correr(int argc, char** argv) {
        if (!gtk_init_check(nullptr, nullptr)) {
            std::cerr << sin_pantalla() << std::endl;
            return 1;
        }
        gapp_ = gtk_application_new(cf::IDENTIFICADOR.data(), G_APPLICATION_NON_UNIQUE);
        g_signal_connect(gapp_, "activate", G_CALLBACK(&Ventana::al_activar), this);
        // SIGINT, SIGTERM and SIGHUP go the way of every exit, with the shell's code for a signal.
        static Ventana* una = this;
        g_unix_signal_add(SIGINT, [](gpointer) -> gboolean { shell::pedir_salida(una->app_, 128 + SIGINT); return G_SOURCE_CONTINUE; }, nullptr);
        g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean { shell::pedir_salida(una->app_, 128 + SIGTERM); return G_SOURCE_CONTINUE; }, nullptr);
        g_unix_signal_add(SIGHUP, [](gpointer) -> gboolean { shell::pedir_salida(una->app_, 128 + SIGHUP); return G_SOURCE_CONTINUE; }, nullptr);
        // A start that cannot open its window says so and ends with a failure, rather than a window that never
        // comes: without a display only on the standard error, with one also in a message box.
        GError* e = nullptr;
        if (!g_application_register(G_APPLICATION(gapp_), nullptr, &e)) {
            fallo_de_arranque(e != nullptr ? e->message : "", true);
            if (e != nullptr) g_error_free(e);
            return 1;
        }
        // The application keeps running while the held exit waits for the jobs.
        g_application_hold(G_APPLICATION(gapp_));
        (void)argc;
        char* solo[] = {argv[0], nullptr};
        int r = g_application_run(G_APPLICATION(gapp_), 1, solo);
        return codigo_ != 0 ? codigo_ : r;
    }

private:
    static gboolean vaciar_cola(gpointer p) {
        auto* v = static_cast<Ventana*>(p);
        std::deque<std::string> salen;
        {
            std::lock_guard l(v->m_);
            salen.swap(v->cola_);
            v->programado_ = false;
        }
        if (v->vista_ != nullptr)
            for (const auto& js : salen)
                webkit_web_view_evaluate_javascript(v->vista_, js.c_str(), static_cast<gssize>(js.size()), nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
        return G_SOURCE_REMOVE;
    }

    static void al_activar(GtkApplication*, gpointer p) { static_cast<Ventana*>(p)->crear(); }

    void crear() {
        namespace fs = std::filesystem;
        const fs::path web = app_.carpetas.datos_locales / "web";
        WebKitWebsiteDataManager* datos = webkit_website_data_manager_new(
            "base-data-directory", (web / "datos").c_str(), "base-cache-directory", (web / "cache").c_str(), nullptr);
        WebKitWebContext* contexto = webkit_web_context_new_with_website_data_manager(datos);
        webkit_web_context_register_uri_scheme(contexto, "corvelle", &Ventana::esquema, this, nullptr);
        if (automatizado) {
            webkit_web_context_set_automation_allowed(contexto, TRUE);
            g_signal_connect(contexto, "automation-started", G_CALLBACK(&Ventana::automatizacion), this);
        }
        WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto);
        webkit_security_manager_register_uri_scheme_as_secure(seguridad, "corvelle");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, "corvelle");

        WebKitUserContentManager* contenido = webkit_user_content_manager_new();
        g_signal_connect(contenido, "script-message-with-reply-received::corvelle", G_CALLBACK(&Ventana::mensaje), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(contenido, "corvelle", nullptr);

        WebKitWebsitePolicies* politicas = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
        vista_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto, "user-content-manager",
                                              contenido, "website-policies", politicas, "is-controlled-by-automation",
                                              automatizado ? TRUE : FALSE, nullptr));
        g_object_unref(politicas);
        g_signal_connect(vista_, "decide-policy", G_CALLBACK(&Ventana::politica_navegacion), this);

        ventana_ = gtk_application_window_new(gapp_);
        gtk_window_set_title(GTK_WINDOW(ventana_), cf::VENTANA.titulo.data());
        gtk_window_set_default_size(GTK_WINDOW(ventana_), cf::VENTANA.ancho, cf::VENTANA.alto);
        GdkGeometry g{};
        g.min_width = cf::VENTANA.ancho_minimo;
        g.min_height = cf::VENTANA.alto_minimo;
        gtk_window_set_geometry_hints(GTK_WINDOW(ventana_), nullptr, &g, GDK_HINT_MIN_SIZE);
        poner_icono();
        caja_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_end(GTK_BOX(caja_), GTK_WIDGET(vista_), TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(ventana_), caja_);
        for (auto [senal, f] : std::initializer_list<std::pair<const char*, GCallback>>{
                 {"drag-motion", G_CALLBACK(&Ventana::arrastre_sobre)},
                 {"drag-leave", G_CALLBACK(&Ventana::arrastre_fuera)},
                 {"drag-drop", G_CALLBACK(&Ventana::arrastre_suelto)},
                 {"drag-data-received", G_CALLBACK(&Ventana::arrastre_datos)}})
            g_signal_connect(vista_, senal, f, this);
        g_signal_connect(ventana_, "delete-event", G_CALLBACK(&Ventana::al_cerrar), this);
        g_signal_connect(ventana_, "notify::is-active", G_CALLBACK(&Ventana::al_foco), this);
        gtk_widget_show_all(ventana_);
        const std::string pagina = std::string(ORIGEN) + std::string(cf::VENTANA.pagina);
        webkit_web_view_load_uri(vista_, pagina.c_str());
    }

    static void automatizacion(WebKitWebContext*, WebKitAutomationSession* sesion, gpointer p) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, cf::NOMBRE.data());
        webkit_application_info_set_version(info, vion::VERSION_CORVELLE_NUMEROS[0], vion::VERSION_CORVELLE_NUMEROS[1],
                                            vion::VERSION_CORVELLE_NUMEROS[2]);
        webkit_automation_session_set_application_info(sesion, info);
        webkit_application_info_unref(info);
        g_signal_connect(sesion, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer q) -> WebKitWebView* {
                             return static_cast<Ventana*>(q)->vista_;
                         }),
                         p);
    }

    // The installed icons, and the desktop's icon theme by name besides.
    void poner_icono() {
        gtk_window_set_icon_name(GTK_WINDOW(ventana_), cf::IDENTIFICADOR.data());
        GList* iconos = nullptr;
        for (int lado : {32, 128, 256})
            if (const auto ruta = icono_instalado(lado))
                if (GdkPixbuf* pb = gdk_pixbuf_new_from_file(ruta->c_str(), nullptr)) iconos = g_list_append(iconos, pb);
        if (iconos != nullptr) {
            gtk_window_set_icon_list(GTK_WINDOW(ventana_), iconos);
            g_list_free_full(iconos, g_object_unref);
        }
    }

    static gboolean al_cerrar(GtkWidget*, GdkEvent*, gpointer p) {
        auto* v = static_cast<Ventana*>(p);
        if (!shell::cierre_ventana(v->app_)) return TRUE;  // held: jobs run, the window was minimised
        // The last window closing is the application's exit, through the jobs' pause like every exit.
        shell::pedir_salida(v->app_, 0);
        return TRUE;
    }

    static void al_foco(GObject*, GParamSpec*, gpointer p) {
        auto* v = static_cast<Ventana*>(p);
        const bool activa = gtk_window_is_active(GTK_WINDOW(v->ventana_));
        if (activa) {
            v->critica_ = false;
            gtk_window_set_urgency_hint(GTK_WINDOW(v->ventana_), FALSE);
        }
        v->emitir("ventana:foco", Valor(activa));
    }

    // corvelle://app/<path>: the page's files, with the policy on its HTML; everything else is not found.
    static void esquema(WebKitURISchemeRequest* pedido, gpointer) {
        const gchar* uri = webkit_uri_scheme_request_get_uri(pedido);
        std::string ruta = webkit_uri_scheme_request_get_path(pedido);
        std::optional<Archivo> a;
        if (std::string(uri).rfind(std::string(ORIGEN) + "/", 0) == 0) a = archivo_de_pagina(ruta);
        if (!a) {
            GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no encontrado");
            webkit_uri_scheme_request_finish_error(pedido, e);
            g_error_free(e);
            return;
        }
        auto* cuerpo = new std::string(std::move(a->cuerpo));
        GInputStream* s = g_memory_input_stream_new_from_data(
            cuerpo->data(), static_cast<gssize>(cuerpo->size()), [](gpointer) {});
        g_object_set_data_full(G_OBJECT(s), "cuerpo", cuerpo, [](gpointer x) { delete static_cast<std::string*>(x); });
        WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(s, static_cast<gint64>(cuerpo->size()));
        webkit_uri_scheme_response_set_content_type(r, a->tipo.c_str());
        SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        if (a->tipo.rfind("text/html", 0) == 0) soup_message_headers_append(h, "Content-Security-Policy", politica().c_str());
        soup_message_headers_append(h, "Access-Control-Allow-Origin", ORIGEN);
        webkit_uri_scheme_response_set_http_headers(r, h);
        webkit_uri_scheme_request_finish_with_response(pedido, r);
        g_object_unref(r);
        g_object_unref(s);
    }

    // Navigation stays on the page's own origin; links that open a new window go to the system's handler.
    static gboolean politica_navegacion(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo, gpointer) {
        if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* accion =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
        const std::string u = uri != nullptr ? uri : "";
        if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && u.rfind(std::string(ORIGEN) + "/", 0) == 0)
            return FALSE;
        if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && cf::abrible(u)) {
            try {
                vion::plataforma::iniciar_suelto({"xdg-open", u});
            } catch (const std::exception&) {
            }
        }
        webkit_policy_decision_ignore(d);
        return TRUE;
    }

    struct Pendiente {
        WebKitScriptMessageReply* respuesta;
        JSCContext* contexto;  // the message's own: the answer is a value of it
        std::string texto;
    };

    static gboolean devolver(gpointer p) {
        auto* pe = static_cast<Pendiente*>(p);
        JSCValue* v = jsc_value_new_from_json(pe->contexto, pe->texto.c_str());
        webkit_script_message_reply_return_value(pe->respuesta, v);
        g_object_unref(v);
        // WebKitGTK lets go of a message's context after some 10 s without messages; dropping the last reference
        // to it after that (an answer late behind a folder chooser held open) tears its script runtime down on
        // freed memory and the window dies. Such a context is kept instead (about 1 MB, only for a late answer).
        if (G_OBJECT(pe->contexto)->ref_count > 1) g_object_unref(pe->contexto);
        webkit_script_message_reply_unref(pe->respuesta);
        delete pe;
        return G_SOURCE_REMOVE;
    }

    static gboolean mensaje(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* respuesta, gpointer p) {
        auto* v = static_cast<Ventana*>(p);
        webkit_script_message_reply_ref(respuesta);
        JSCContext* contexto = JSC_CONTEXT(g_object_ref(jsc_value_get_context(valor)));
        auto responder = [respuesta, contexto](Respuesta r) {
            // Answers may come from a pool thread: they go back on the main loop.
            g_idle_add(&Ventana::devolver, new Pendiente{respuesta, contexto, shell::texto_para_pagina(sobre(r))});
        };
        gchar* json = jsc_value_to_json(valor, 0);
        std::optional<Valor> m;
        try {
            if (json != nullptr) m = hm::json_leer(json, hm::OpcionesLectura{true});
        } catch (const hm::ErrorJson&) {
        }
        g_free(json);
        if (!m || !m->es_mapa()) {
            responder(Respuesta::mal("mensaje no válido"));
            return TRUE;
        }
        const Valor args = m->obtener("args");
        if (v->automatizado && m->obtener("prueba").es_texto()) {
            responder(v->prueba(m->obtener("prueba").como_texto()));
            return TRUE;
        }
        if (m->obtener("comando").es_texto()) {
            const std::string nombre = m->obtener("comando").como_texto();
            if (!v->comandos_.despachar(nombre, args, responder)) responder(Respuesta::mal("comando desconocido: " + nombre));
            return TRUE;
        }
        const std::string sh = m->obtener("shell").texto_o("");
        const std::size_t b = sh.find('/');
        if (sh.rfind("actualizador/", 0) == 0 &&
            facilidad_actualizador(sh.substr(b + 1), v->app_.ajustes_actualizacion, *v, responder))
            return TRUE;
        responder(v->facilidad(sh.substr(0, b), b == std::string::npos ? "" : sh.substr(b + 1), args));
        return TRUE;
    }

    // The window's own facilities, after the refusals both doors share.
    Respuesta facilidad(const std::string& f, const std::string& op, const Valor& args) {
        if (auto r = facilidad_comun(f, op, args)) return *r;
        GtkWindow* w = GTK_WINDOW(ventana_);
        if (f == "ventana" && op == "foco") return Respuesta::bien(Valor(static_cast<bool>(gtk_window_is_active(w))));
        if (f == "ventana" && op == "atencion") {
            atencion(args.obtener("critica").bool_o(false));
            return Respuesta::bien(Valor());
        }
        if (f == "ventana" && op == "insignia") {
            insignia(args.obtener("cuenta").numero_o(0));
            return Respuesta::bien(Valor());
        }
        if (f == "vista" && op == "zoom") {
            webkit_web_view_set_zoom_level(vista_, args.obtener("factor").numero_o(1.0));
            return Respuesta::bien(Valor());
        }
        if (f == "avisos" && (op == "permiso" || op == "pedir_permiso")) return Respuesta::bien(Valor("granted"));
        if (f == "avisos" && op == "mostrar") {
            GNotification* n = g_notification_new(args.obtener("titulo").texto_o(std::string(cf::NOMBRE)).c_str());
            const std::string cuerpo = args.obtener("cuerpo").texto_o("");
            if (!cuerpo.empty()) g_notification_set_body(n, cuerpo.c_str());
            g_application_send_notification(G_APPLICATION(gapp_), nullptr, n);
            g_object_unref(n);
            return Respuesta::bien(Valor());
        }
        if (f == "abrir") {
            std::string destino = op == "url" ? args.obtener("url").texto_o("") : args.obtener("ruta").texto_o("");
            // The file manager shows the item's folder.
            if (op == "revelar") destino = std::filesystem::path(destino).parent_path().string();
            try {
                vion::plataforma::iniciar_suelto({"xdg-open", destino});
            } catch (const std::system_error& e) {
                return Respuesta::mal(shell::texto_sistema(e.code().value()));
            }
            return Respuesta::bien(Valor());
        }
        if (f == "proceso" && op == "reiniciar") {
            shell::espera_salida(app_, 0, true);
            return Respuesta::bien(Valor());
        }
        if (f == "dialogo") return dialogo(op, args);
        if (f == "menu" && op == "emergente") return menu_emergente(args);
        if (f == "menu" && (op == "poner_menu_ventana" || op == "poner_menu_app")) return menu_ventana(args);
        return Respuesta::bien(Valor());
    }

    Respuesta dialogo(const std::string& op, const Valor& args) {
        GtkWindow* w = GTK_WINDOW(ventana_);
        const std::string titulo = args.obtener("titulo").texto_o(std::string(cf::NOMBRE));
        if (op == "abrir" || op == "guardar") return Respuesta::bien(elegir_archivos(w, op, args));
        const bool pregunta = op == "confirmar" || op == "preguntar";
        // A message box is of the kind the page asks for; information unless it says otherwise.
        const std::string tipo = args.obtener("tipo").texto_o("");
        const GtkMessageType clase = pregunta              ? GTK_MESSAGE_QUESTION
                                     : tipo == "error"       ? GTK_MESSAGE_ERROR
                                     : tipo == "advertencia" ? GTK_MESSAGE_WARNING
                                                             : GTK_MESSAGE_INFO;
        GtkWidget* d = gtk_message_dialog_new(w, GTK_DIALOG_MODAL, clase, pregunta ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
                                              "%s", titulo.c_str());
        gtk_window_set_title(GTK_WINDOW(d), titulo.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", args.obtener("texto").texto_o("").c_str());
        dialogo_ = d;
        const int r = gtk_dialog_run(GTK_DIALOG(d));
        dialogo_ = nullptr;
        gtk_widget_destroy(d);
        return Respuesta::bien(pregunta ? Valor(r == GTK_RESPONSE_OK) : Valor());
    }

    // Menus: lists of items {id, texto, activo, atajo ("Ctrl+N"), items (a submenu)}, {"separador": true} for a
    // line; an item without an id is disabled. The chosen item arrives as `menu:elegido` {id}. No mnemonics:
    // underscores are shown as they are.
    void llenar_menu(GtkWidget* menu, const Valor& items) {
        if (!items.es_lista()) return;
        for (const Valor& it : items.como_lista()) {
            if (it.obtener("separador").bool_o(false)) {
                gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
                continue;
            }
            GtkWidget* mi = gtk_menu_item_new_with_label(it.obtener("texto").texto_o("").c_str());
            const Valor& hijos = it.obtener("items");
            const Valor& id = it.obtener("id");
            if (hijos.es_lista()) {
                GtkWidget* sub = gtk_menu_new();
                llenar_menu(sub, hijos);
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(mi), sub);
            } else {
                gtk_widget_set_sensitive(mi, id.es_texto() && it.obtener("activo").bool_o(true));
            }
            if (id.es_texto() && !hijos.es_lista()) {
                g_object_set_data_full(G_OBJECT(mi), "id", g_strdup(id.como_texto().c_str()), g_free);
                g_signal_connect(mi, "activate", G_CALLBACK(+[](GtkMenuItem* m, gpointer p) {
                                     static_cast<Ventana*>(p)->emitir(
                                         "menu:elegido",
                                         Valor::mapa({{"id", Valor(static_cast<const char*>(g_object_get_data(G_OBJECT(m), "id")))}}));
                                 }),
                                 this);
                poner_atajo(mi, it.obtener("atajo").texto_o(""));
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
        }
    }

    // "Ctrl+Shift+N", "Ctrl+,": the accelerator of a menu item.
    void poner_atajo(GtkWidget* mi, const std::string& atajo) {
        if (atajo.empty()) return;
        std::string gtk;
        std::size_t i = 0;
        for (;;) {
            std::size_t mas = atajo.find('+', i);
            // The key itself may be "+" ("Ctrl++"): only a "+" followed by more text separates.
            if (mas == std::string::npos || mas + 1 >= atajo.size()) {
                std::string tecla = atajo.substr(i);
                if (tecla == ",") tecla = "comma";
                else if (tecla == "+") tecla = "plus";
                else if (tecla == "-") tecla = "minus";
                gtk += tecla;
                break;
            }
            const std::string mod = atajo.substr(i, mas - i);
            gtk += mod == "Ctrl" ? "<Control>" : mod == "Shift" ? "<Shift>" : mod == "Alt" ? "<Alt>" : "<" + mod + ">";
            i = mas + 1;
        }
        guint tecla = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(gtk.c_str(), &tecla, &mods);
        if (tecla == 0) return;
        if (atajos_ == nullptr) {
            atajos_ = gtk_accel_group_new();
            gtk_window_add_accel_group(GTK_WINDOW(ventana_), atajos_);
        }
        gtk_widget_add_accelerator(mi, "activate", atajos_, tecla, mods, GTK_ACCEL_VISIBLE);
    }

    Respuesta menu_ventana(const Valor& args) {
        if (barra_ != nullptr) gtk_widget_destroy(barra_);
        if (atajos_ != nullptr) {
            gtk_window_remove_accel_group(GTK_WINDOW(ventana_), atajos_);
            g_object_unref(atajos_);
            atajos_ = nullptr;
        }
        barra_ = gtk_menu_bar_new();
        llenar_menu(barra_, args.obtener("items"));
        gtk_box_pack_start(GTK_BOX(caja_), barra_, FALSE, FALSE, 0);
        gtk_box_reorder_child(GTK_BOX(caja_), barra_, 0);
        gtk_widget_show_all(barra_);
        return Respuesta::bien(Valor());
    }

    // At the page's x/y (CSS pixels times the zoom, from the web view's top left corner: the page's "under an
    // element, 4 px below"), at the pointer only when the page gives no position.
    Respuesta menu_emergente(const Valor& args) {
        if (emergente_ != nullptr) gtk_widget_destroy(emergente_);
        GtkWidget* menu = gtk_menu_new();
        emergente_ = menu;
        g_signal_connect(menu, "destroy", G_CALLBACK(+[](GtkWidget* m, gpointer p) {
                             auto* v = static_cast<Ventana*>(p);
                             if (v->emergente_ == m) v->emergente_ = nullptr;
                         }),
                         this);
        gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(vista_), nullptr);
        llenar_menu(menu, args.obtener("items"));
        gtk_widget_show_all(menu);
        const Valor& x = args.obtener("x");
        const Valor& y = args.obtener("y");
        if (x.es_numero() && y.es_numero()) {
            gint vx = 0, vy = 0;
            gtk_widget_translate_coordinates(GTK_WIDGET(vista_), ventana_, static_cast<gint>(x.numero_o(0)),
                                             static_cast<gint>(y.numero_o(0)), &vx, &vy);
            const GdkRectangle punto{vx, vy, 1, 1};
            gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(ventana_), &punto, GDK_GRAVITY_NORTH_WEST,
                                   GDK_GRAVITY_NORTH_WEST, nullptr);
        } else {
            gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
        }
        return Respuesta::bien(Valor());
    }

    // Critical attention holds the urgency hint until the window has the focus; informational attention is a
    // short one. Nothing while the window has the focus.
    void atencion(bool critica) {
        GtkWindow* w = GTK_WINDOW(ventana_);
        if (gtk_window_is_active(w)) return;
        if (atencion_corta_ != 0) {
            g_source_remove(atencion_corta_);
            atencion_corta_ = 0;
        }
        critica_ = critica_ || critica;
        gtk_window_set_urgency_hint(w, TRUE);
        if (critica_) return;
        atencion_corta_ = g_timeout_add(
            ATENCION_CORTA_MS,
            [](gpointer p) -> gboolean {
                auto* v = static_cast<Ventana*>(p);
                v->atencion_corta_ = 0;
                if (!v->critica_) gtk_window_set_urgency_hint(GTK_WINDOW(v->ventana_), FALSE);
                return G_SOURCE_REMOVE;
            },
            this);
    }

    // The launcher badge: the launcher-entry signal that GNOME docks and KDE Plasma read, keyed by the desktop
    // file's id, on the application's session bus. Without a bus nothing happens.
    void insignia(double cuenta) {
        GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(gapp_));
        if (bus == nullptr) return;
        const gint64 n = cuenta > 0 ? static_cast<gint64>(cuenta) : 0;
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&b, "{sv}", "count", g_variant_new_int64(n));
        g_variant_builder_add(&b, "{sv}", "count-visible", g_variant_new_boolean(n > 0));
        const std::string app = "application://" + std::string(cf::IDENTIFICADOR) + ".desktop";
        g_dbus_connection_emit_signal(bus, nullptr, "/app/corvelle/linux/lanzador", "com.canonical.Unity.LauncherEntry",
                                      "Update", g_variant_new("(sa{sv})", app.c_str(), &b), nullptr);
    }

    // What the window test reads of the shell's own widgets (only with the test switch): the open message box,
    // the open popup's corner and the web view's, on the screen, and the urgency hint.
    Respuesta prueba(const std::string& op) {
        if (op == "responder") {
            if (dialogo_ != nullptr) gtk_dialog_response(GTK_DIALOG(dialogo_), GTK_RESPONSE_OK);
            if (emergente_ != nullptr) gtk_menu_popdown(GTK_MENU(emergente_));
            return Respuesta::bien(Valor());
        }
        auto origen = [](GtkWidget* w, GtkWidget* arriba) {
            gint x = 0, y = 0, ox = 0, oy = 0;
            gtk_widget_translate_coordinates(w, arriba, 0, 0, &x, &y);
            gdk_window_get_origin(gtk_widget_get_window(arriba), &ox, &oy);
            return Valor::mapa({{"x", Valor(ox + x)}, {"y", Valor(oy + y)}});
        };
        Valor d;
        if (dialogo_ != nullptr) {
            GtkMessageType t = GTK_MESSAGE_OTHER;
            g_object_get(dialogo_, "message-type", &t, nullptr);
            const char* nombre = t == GTK_MESSAGE_ERROR     ? "error"
                                 : t == GTK_MESSAGE_WARNING ? "advertencia"
                                 : t == GTK_MESSAGE_QUESTION ? "pregunta"
                                                             : "info";
            d = Valor::mapa({{"tipo", Valor(nombre)}, {"titulo", Valor(gtk_window_get_title(GTK_WINDOW(dialogo_)))}});
        }
        Valor m;
        if (emergente_ != nullptr && gtk_widget_get_mapped(emergente_)) {
            GtkWidget* arriba = gtk_widget_get_toplevel(emergente_);
            m = origen(arriba, arriba);
        }
        return Respuesta::bien(Valor::mapa({{"dialogo", d},
                                            {"menu", m},
                                            {"vista", origen(GTK_WIDGET(vista_), ventana_)},
                                            {"urgente", Valor(static_cast<bool>(gtk_window_get_urgency_hint(GTK_WINDOW(ventana_))))}}));
    }

    // Files and folders dragged onto the window reach the page as `ventana:soltar` {tipo, rutas, x, y}, never as
    // contents: "entrar", "sobre" (the pointer's position), "soltar" (the paths) and "salir".
    void soltar(const char* tipo, Valor rutas, int x, int y) {
        emitir("ventana:soltar", Valor::mapa({{"tipo", Valor(tipo)}, {"rutas", std::move(rutas)}, {"x", Valor(x)}, {"y", Valor(y)}}));
    }

    static gboolean arrastre_sobre(GtkWidget*, GdkDragContext* c, gint x, gint y, guint t, gpointer p) {
        auto* v = static_cast<Ventana*>(p);
        if (v->salida_pendiente_ != 0) {
            g_source_remove(v->salida_pendiente_);
            v->salida_pendiente_ = 0;
        }
        v->soltar(v->arrastrando_ ? "sobre" : "entrar", Valor::lista(), x, y);
        v->arrastrando_ = true;
        gdk_drag_status(c, GDK_ACTION_COPY, t);
        return TRUE;
    }

    static void arrastre_fuera(GtkWidget*, GdkDragContext*, guint, gpointer p) {
        auto* v = static_cast<Ventana*>(p);
        // GTK reports a leave right before every drop: the leave waits a moment for a drop that cancels it.
        v->salida_pendiente_ = g_timeout_add(
            100,
            [](gpointer q) -> gboolean {
                auto* w = static_cast<Ventana*>(q);
                w->salida_pendiente_ = 0;
                w->arrastrando_ = false;
                w->soltar("salir", Valor::lista(), 0, 0);
                return G_SOURCE_REMOVE;
            },
            v);
    }

    static gboolean arrastre_suelto(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint t, gpointer p) {
        auto* v = static_cast<Ventana*>(p);
        if (v->salida_pendiente_ != 0) {
            g_source_remove(v->salida_pendiente_);
            v->salida_pendiente_ = 0;
        }
        v->soltado_x_ = x;
        v->soltado_y_ = y;
        gtk_drag_get_data(w, c, gdk_atom_intern_static_string("text/uri-list"), t);
        return TRUE;
    }

    static void arrastre_datos(GtkWidget*, GdkDragContext* c, gint, gint, GtkSelectionData* d, guint, guint t, gpointer p) {
        auto* v = static_cast<Ventana*>(p);
        Valor rutas = Valor::lista();
        if (gchar** uris = gtk_selection_data_get_uris(d)) {
            for (gchar** u = uris; *u != nullptr; ++u)
                if (gchar* ruta = g_filename_from_uri(*u, nullptr, nullptr)) {
                    rutas.push_back(Valor(ruta));
                    g_free(ruta);
                }
            g_strfreev(uris);
        }
        v->arrastrando_ = false;
        v->soltar("soltar", rutas, v->soltado_x_, v->soltado_y_);
        gtk_drag_finish(c, TRUE, FALSE, t);
        g_signal_stop_emission_by_name(v->vista_, "drag-data-received");
    }

    shell::Aplicacion& app_;
    shell::Comandos comandos_;
    GtkApplication* gapp_ = nullptr;
    GtkWidget* ventana_ = nullptr;
    GtkWidget* caja_ = nullptr;
    GtkWidget* barra_ = nullptr;
    GtkAccelGroup* atajos_ = nullptr;
    WebKitWebView* vista_ = nullptr;
    bool arrastrando_ = false;
    guint salida_pendiente_ = 0;
    int soltado_x_ = 0, soltado_y_ = 0;
    GtkWidget* dialogo_ = nullptr;
    GtkWidget* emergente_ = nullptr;
    guint atencion_corta_ = 0;
    bool critica_ = false;
    std::mutex m_;
    std::deque<std::string> cola_;
    bool programado_ = false;
    int codigo_ = 0;
};

}  // namespace

int correr_ventana(int argc, char** argv) {
    static shell::Aplicacion app;
    app.carpetas = shell::carpetas_de_app();
    app.ajustes_actualizacion = ajustes_compilados();
    limpiar_restos_al_empezar();
    static Ventana ventana(app);
    app.puerta = &ventana;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--automatizado") ventana.automatizado = true;
    // The media server's listener, before any window exists; without it the page shows no media. A process that
    // cannot start the server's thread would not start the threads the window and its jobs need either: it ends
    // here with a failure rather than a window that half works.
    auto escucha = shell::abrir_escucha(0);
    if (auto* e = std::get_if<shell::Escucha>(&escucha)) {
        shell::Escucha es = *e;
        servidor::Opciones opciones;
        opciones.origen = ORIGEN;
        if (!servidor::servir(es, std::move(opciones))) {
            std::cerr << "no se pudo iniciar la app: no se pudo iniciar el servidor de medios" << std::endl;
            return 1;
        }
        app.servidor_videos = es.base_url;
    }
    return ventana.correr(argc, argv);
}

}  // namespace corvelle::puertas
