// What the page may ask of the shell, what the opener may open, and the identity and window.
#include <gtest/gtest.h>

#include <string>

#include "front/configuracion.h"

using namespace corvelle::configuracion;

TEST(Configuracion, Identidad) {
  EXPECT_EQ(IDENTIFICADOR, "app.corvelle.linux");
  EXPECT_EQ(NOMBRE, "Corvelle");
  EXPECT_EQ(VERSION, "0.1.44");
  EXPECT_EQ(VENTANA.etiqueta, "main");
  EXPECT_EQ(VENTANA.titulo, "Corvelle");
  EXPECT_EQ(VENTANA.ancho, 1280);
  EXPECT_EQ(VENTANA.alto, 800);
  EXPECT_EQ(VENTANA.ancho_minimo, 640);
  EXPECT_EQ(VENTANA.alto_minimo, 640);
  EXPECT_TRUE(VENTANA.soltar_archivos);
  EXPECT_FALSE(VENTANA.teclas_zoom);
  EXPECT_EQ(ACTUALIZADOR.ruta, "/actualizaciones/linux/latest.json");
  EXPECT_TRUE(ACTUALIZADOR.anfitrion.empty());
  EXPECT_EQ(url_actualizaciones(), "");
}

TEST(Configuracion, Concesiones) {
  struct Caso {
    const char* facilidad;
    const char* operacion;
    bool si;
  };
  for (const Caso& c : std::initializer_list<Caso>{
           {"app", "version", true},
           {"eventos", "escuchar", true},
           {"menu", "poner_menu_ventana", true},
           {"ventana", "atencion", true},
           {"ventana", "foco", true},
           {"vista", "zoom", true},
           {"dialogo", "abrir", true},
           {"avisos", "mostrar", true},
           {"abrir", "url", true},
           {"abrir", "revelar", true},
           {"proceso", "reiniciar", true},
           {"actualizador", "buscar", true},
           // The launcher badge goes through the launcher-entry signal.
           {"ventana", "insignia", true},
           // Exiting goes through the application's own command.
           {"proceso", "salir", false},
           // Facilities no screen uses.
           {"imagenes", "crear", false},
           {"rutas", "unir", false},
           {"bandeja", "crear", false},
           // The page never moves, hides or retitles the window.
           {"ventana", "cerrar", false},
           {"ventana", "poner_titulo", false},
           {"ventana", "minimizar", false},
           {"App", "version", false},
           {"app", "VERSION", false},
           {"", "", false},
       }) {
    SCOPED_TRACE(std::string(c.facilidad) + "/" + c.operacion);
    EXPECT_EQ(concedido(c.facilidad, c.operacion), c.si);
  }
}

TEST(Configuracion, QueAbreElAbridor) {
  for (const char* u : {"https://corvelle.invalid/guia", "http://127.0.0.1:8080/", "HTTPS://x.invalid",
                        "mailto:soporte@corvelle.invalid?subject=a%20b", "tel:+34123456789", "MailTo:x@y.z"}) {
    SCOPED_TRACE(u);
    EXPECT_TRUE(abrible(u));
  }
  for (const char* u : {"file:///etc/passwd", "FILE:///tmp", "javascript:alert(1)", "data:text/html,x", "ftp://x",
                        "corvelle://app/index.html", "/tmp/x", "https", "", ":https:", " https://x", "-https://x",
                        "ht tp://x", "httpsx://x", "1http://x", "https\t://x"}) {
    SCOPED_TRACE(u);
    EXPECT_FALSE(abrible(u));
  }
  EXPECT_TRUE(revelable("/home/a/proyecto"));
  EXPECT_FALSE(revelable("proyecto"));
  EXPECT_FALSE(revelable(""));
  EXPECT_FALSE(revelable("~/x"));
}
