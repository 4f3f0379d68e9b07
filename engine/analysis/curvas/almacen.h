// The curve store: the project's curvas.npz, its cached table and its readers and writers.
#pragma once

#include "analysis/curvas/curva.h"

namespace vion::curvas {

// ---------------------------------------------------------------------------------------------------------------
// Curve store

// The records of a project by curve hash, in store order; shared read-only once cached. Each record is kept
// packed in one block (its fields' types, shapes and bytes, as stored), a third of it as named arrays: a card of
// thousands of clips keeps the whole store in memory through the later stages. A record read back is a copy
// whose arrays share that block.
class Tabla {
public:
    using Fila = std::pair<std::string, Curva>;
    // Every record, in order (read back: for small tables and tests).
    std::vector<Fila> filas() const;
    // The record `h`, read back; none when missing.
    CurvaO buscar(const std::string& h) const;
    bool contiene(const std::string& h) const { return pos_.count(h) > 0; }
    // The hash and the record at `i` (i < size()).
    const std::string& hash_en(std::size_t i) const { return filas_[i].h; }
    Curva en(std::size_t i) const;
    void poner(const std::string& h, const Curva& c);  // replaces in place, or appends
    std::size_t size() const { return filas_.size(); }
    bool empty() const { return filas_.empty(); }

    // The packed form of one record and the record it gives back (the same fields, types, shapes and bytes).
    using Bloque = std::shared_ptr<const std::vector<std::uint8_t>>;
    static Bloque empacar(const Curva& c);
    static Curva desempacar(const Bloque& b);

private:
    struct Empacada {
        std::string h;
        Bloque b;
    };
    std::vector<Empacada> filas_;
    std::unordered_map<std::string, std::size_t> pos_;
};
using TablaP = std::shared_ptr<const Tabla>;

struct Firma {
    std::int64_t mtime_ns = 0;
    std::int64_t tam = 0;
    bool operator==(const Firma&) const = default;
};

std::string _h(const std::string& clave);
std::string _ruta(const std::string& data_folder);
std::optional<Firma> _firma(const std::string& p);
bool _valida(const Curva& c);
npz::Entradas _leer_npz(const std::string& f);
TablaP _leer(const std::string& data_folder);
std::string _escribir(const std::string& data_folder, const Tabla& d);
// The same, keeping `d` itself as the cached table.
std::string _escribir(const std::string& data_folder, Tabla&& d);
// The store's records with `nuevas` put in (replacing or appended) and written: the cached table is moved, not
// copied, when nothing else holds it, so a big event's store is in memory once while it is saved.
std::string _agregar(const std::string& data_folder, std::vector<std::pair<std::string, Curva>> nuevas);
std::string guardar_curva(const std::string& data_folder, const Curva& curva);
// PASOS of the record's "precision" ("normal" when absent); std::invalid_argument for another name.
double paso_de(const Valor& p);
double paso_carpeta(const std::string& data_folder);
CurvaO cargar_curva(const std::string& data_folder, const std::string& video_file,
                    std::optional<double> paso = PASO);
// Forgets the decoded containers and the migrated folders of this process.
void _olvidar_cache();

}  // namespace vion::curvas
