// The record value: reference semantics, copies, Python equality and truth, access helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "core/herramientas.h"

using namespace vion::herramientas;

TEST(HerramientasValor, ContenedoresCompartidosYCopias) {
    Valor a = Valor::mapa({{"x", 1}});
    Valor b = a;  // shares
    b["y"] = Valor::lista({1, 2});
    EXPECT_TRUE(a.contiene("y"));
    EXPECT_TRUE(a.mismo(b));

    Valor plana = a.copia();
    plana["z"] = 3;
    EXPECT_FALSE(a.contiene("z"));
    plana["y"].agregar(3);  // the shallow copy shares the inner list
    EXPECT_EQ(a["y"].tamano(), 3u);

    Valor honda = a.profunda();
    honda["y"].agregar(4);
    EXPECT_EQ(a["y"].tamano(), 3u);
    EXPECT_EQ(honda["y"].tamano(), 4u);

    // The deep copy keeps shared parts shared, and copes with a container holding itself.
    Valor comun = Valor::lista({1});
    Valor dos = Valor::mapa({{"p", comun}, {"q", comun}});
    Valor d = dos.profunda();
    EXPECT_TRUE(d["p"].mismo(d["q"]));
    EXPECT_FALSE(d["p"].mismo(comun));
    Valor ciclo = Valor::lista();
    ciclo.agregar(ciclo);
    Valor dc = ciclo.profunda();
    EXPECT_TRUE(dc[0].mismo(dc));
    EXPECT_FALSE(dc.mismo(ciclo));
    // Lists holding themselves are never freed otherwise.
    ciclo.limpiar();
    dc.limpiar();
}

TEST(HerramientasValor, IgualdadYHashComoPython) {
    EXPECT_EQ(Valor(1), Valor(1.0));
    EXPECT_EQ(Valor(true), Valor(1));
    EXPECT_EQ(Valor(false), Valor(0.0));
    EXPECT_NE(Valor(1), Valor("1"));
    EXPECT_NE(Valor(), Valor(0));
    EXPECT_NE(Valor(9007199254740993LL), Valor(9007199254740992.0));
    EXPECT_NE(Valor(std::nan("")), Valor(std::nan("")));
    EXPECT_EQ(Valor::mapa({{"a", 1}, {"b", 2}}), Valor::mapa({{"b", 2.0}, {"a", true}}));
    EXPECT_NE(Valor::lista({1, 2}), Valor::lista({2, 1}));
    EXPECT_NE(Valor::lista(), Valor::mapa());
    EXPECT_EQ(Valor(1).hash(), Valor(1.0).hash());
    EXPECT_EQ(Valor(true).hash(), Valor(1).hash());
    EXPECT_EQ(Valor::mapa({{"a", 1}, {"b", 2}}).hash(), Valor::mapa({{"b", 2.0}, {"a", 1}}).hash());
    std::unordered_set<Valor> s{Valor(1), Valor(1.0), Valor(true), Valor("1")};
    EXPECT_EQ(s.size(), 2u);
}

TEST(HerramientasValor, AccesoYCambios) {
    Valor v;
    EXPECT_TRUE(v.es_nulo());
    v["a"] = 1;  // a null becomes a map
    v["b"]["c"] = "x";
    v[7] = "siete";
    EXPECT_EQ(v.claves(), (std::vector<std::string>{"a", "b", "7"}));
    EXPECT_EQ(v.obtener("falta", 5), Valor(5));
    EXPECT_EQ(v.obtener("a", 5), Valor(1));
    EXPECT_EQ(v.buscar("falta"), nullptr);
    const Valor& cv = v;
    EXPECT_THROW(cv["falta"], std::out_of_range);
    EXPECT_THROW(Valor(3)["x"], std::invalid_argument);

    // Many keys (hash index) keep order; erasing keeps the rest in place.
    Valor m = Valor::mapa();
    for (int i = 0; i < 100; ++i) m[std::to_string(i * 7 % 100)] = i;
    m.poner("14", "otra vez");
    EXPECT_EQ(m.claves()[2], "14");
    EXPECT_TRUE(m.borrar("0"));
    EXPECT_FALSE(m.borrar("0"));
    EXPECT_EQ(m.claves()[0], "7");
    for (int i = 1; i < 100; ++i) EXPECT_TRUE(m.contiene(std::to_string(i))) << i;
    EXPECT_EQ(m.tamano(), 99u);
    EXPECT_EQ(m.sacar("7"), Valor(1));
    EXPECT_EQ(m.sacar("7", "no"), Valor("no"));
    m.por_defecto("nuevo", 1);
    m.por_defecto("nuevo", 2);
    EXPECT_EQ(m["nuevo"], Valor(1));
    m.actualizar(Valor::mapa({{"nuevo", 3}, {"otro", 4}}));
    EXPECT_EQ(m["nuevo"], Valor(3));
    EXPECT_EQ(m.claves().back(), "otro");

    Valor l = Valor::lista({10, 20, 30});
    EXPECT_EQ(l[-1], Valor(30));
    EXPECT_THROW(l[3], std::out_of_range);
    EXPECT_THROW(l[-4], std::out_of_range);
    l.insertar(-1, 25);
    l.insertar(100, 40);
    EXPECT_EQ(l, Valor::lista({10, 20, 25, 30, 40}));
    l.borrar(0);
    EXPECT_EQ(l.sacar_en(), Valor(40));
    l.extender(l);
    EXPECT_EQ(l, Valor::lista({20, 25, 30, 20, 25, 30}));
    EXPECT_TRUE(l.contiene(Valor(25.0)));
    EXPECT_FALSE(l.contiene(Valor("25")));
    int suma = 0;
    for (const auto& x : l.elementos()) suma += static_cast<int>(x.como_entero());
    EXPECT_EQ(suma, 150);
    std::string ks;
    Valor pq = Valor::mapa({{"p", 1}, {"q", 2}});
    for (const auto& [k, x] : pq.entradas()) ks += k + x.texto_o("-");
    EXPECT_EQ(ks, "p-q-");
}

// A key made from another key of the same map: the right side is read first, and the insertion on the left
// must not free what it refers to, whatever the map's size (every size up to past the hash index and several
// storage blocks).
TEST(HerramientasValor, ClaveNuevaDesdeOtraDelMismoMapa) {
    const std::string largo(100, 'x');  // beyond the short-string buffer: a freed copy would be read
    for (int n = 1; n <= 40; ++n) {
        Valor m = Valor::mapa();
        for (int i = 0; i < n; ++i) m["k" + std::to_string(i)] = largo + std::to_string(i);
        m["viejo"] = Valor::mapa({{"texto", largo}});
        m["nuevo"] = m["viejo"];
        m["otro"] = m["viejo"]["texto"];
        m["ultimo"] = m["k0"];
        EXPECT_TRUE(m["nuevo"].mismo(m["viejo"])) << n;
        EXPECT_EQ(m["otro"], Valor(largo)) << n;
        EXPECT_EQ(m["ultimo"], Valor(largo + "0")) << n;
        EXPECT_EQ(m.tamano(), static_cast<std::size_t>(n + 4));
    }
    // A copy (one block of its size) grows, keeps its order and finds every key; removals close the gaps.
    Valor base = Valor::mapa();
    for (int i = 0; i < 13; ++i) base[std::to_string(i)] = i;
    Valor c = base.copia();
    for (int i = 13; i < 60; ++i) c[std::to_string(i)] = i;
    for (int i = 0; i < 60; i += 7) EXPECT_TRUE(c.borrar(std::to_string(i)));
    std::vector<std::string> esperadas;
    for (int i = 0; i < 60; ++i)
        if (i % 7 != 0) esperadas.push_back(std::to_string(i));
    EXPECT_EQ(c.claves(), esperadas);
    for (const auto& k : esperadas) EXPECT_EQ(c[k], Valor(std::stoll(k))) << k;
    EXPECT_EQ(base.tamano(), 13u);

    // A reference taken before many insertions still names its entry.
    Valor m = Valor::mapa();
    Valor& primero = m["primero"];
    for (int i = 0; i < 200; ++i) m[std::to_string(i)] = i;
    primero = "sigue";
    EXPECT_EQ(m["primero"], Valor("sigue"));
    EXPECT_EQ(m.claves().front(), "primero");
}

TEST(HerramientasValor, VerdadNumerosYDefectos) {
    for (const Valor& f : {Valor(), Valor(false), Valor(0), Valor(0.0), Valor(""), Valor::lista(), Valor::mapa()})
        EXPECT_FALSE(f.verdad()) << repr(f);
    for (const Valor& t : {Valor(true), Valor(-1), Valor(0.1), Valor(" "), Valor::lista({Valor()}), Valor(NAN)})
        EXPECT_TRUE(t.verdad()) << repr(t);
    EXPECT_EQ(Valor().o(7), Valor(7));
    EXPECT_EQ(Valor(3).o(7), Valor(3));
    EXPECT_EQ(Valor(2.9).como_entero(), 2);
    EXPECT_EQ(Valor(-2.9).como_entero(), -2);
    EXPECT_THROW(Valor(INFINITY).como_entero(), std::invalid_argument);
    EXPECT_THROW(Valor("3").como_real(), std::invalid_argument);
    EXPECT_EQ(Valor(3).como_real(), 3.0);
    EXPECT_EQ(Valor("x").numero_o(1.5), 1.5);
    EXPECT_EQ(Valor(2).numero_o(1.5), 2.0);
    EXPECT_EQ(Valor().entero_o(4), 4);
    EXPECT_EQ(Valor(5).texto_o("d"), "d");
    EXPECT_EQ(Valor("é中").tamano(), 2u);
    EXPECT_TRUE(Valor(18446744073709551615ULL).es_real());
    EXPECT_TRUE(Valor(5u).es_entero());
    EXPECT_STREQ(Valor::mapa().nombre_tipo(), "dict");

    Valor curva = Valor::lista_de(std::vector<double>{0.5, 1.0});
    curva.agregar(nullptr);
    curva.agregar(2);
    auto r = curva.como_reales();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], 0.5);
    EXPECT_TRUE(std::isnan(r[2]));
    EXPECT_EQ(r[3], 2.0);
    curva.agregar("x");
    EXPECT_THROW(curva.como_reales(), std::invalid_argument);
    EXPECT_EQ(Valor::lista_de(std::vector<std::string>{"a"}), Valor::lista({"a"}));
}
