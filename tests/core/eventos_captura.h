// Test helper: the event channel on a pipe whose lines are collected by a reader thread.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/eventos.h"

namespace vion::pruebas {

class Captura {
public:
    Captura() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        lector_ = std::thread([this] {
            char buf[65536];
            ssize_t n;
            while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) {
                std::lock_guard<std::mutex> l(m_);
                texto_.append(buf, static_cast<std::size_t>(n));
            }
        });
        eventos::activar(fds_[1]);
    }
    ~Captura() { cerrar(); }

    // Closes the channel without a line (when it is still open) and the pipe; returns every line.
    std::vector<std::string> cerrar() {
        if (fds_[1] >= 0) {
            if (eventos::activo()) eventos::activar(-1);
            ::close(fds_[1]);
            fds_[1] = -1;
            lector_.join();
            ::close(fds_[0]);
        }
        return lineas_ahora();
    }

    // The whole lines read so far.
    std::vector<std::string> lineas_ahora() {
        std::lock_guard<std::mutex> l(m_);
        std::vector<std::string> r;
        std::size_t i = 0, j;
        while ((j = texto_.find('\n', i)) != std::string::npos) {
            r.push_back(texto_.substr(i, j - i));
            i = j + 1;
        }
        return r;
    }

    std::string texto() {
        std::lock_guard<std::mutex> l(m_);
        return texto_;
    }

    static std::vector<herramientas::Valor> leer(const std::vector<std::string>& lineas) {
        std::vector<herramientas::Valor> r;
        for (const auto& x : lineas) r.push_back(herramientas::json_leer(x));
        return r;
    }

private:
    int fds_[2] = {-1, -1};
    std::thread lector_;
    std::mutex m_;
    std::string texto_;
};

}  // namespace vion::pruebas
