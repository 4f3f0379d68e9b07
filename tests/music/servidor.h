// A loopback HTTP(S) server of the music tests (cpp-httplib), standing in for the song services.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace vion::pruebas {

class Servidor {
public:
    // `cert` and `clave`: PEM files for TLS; empty: plain HTTP.
    explicit Servidor(const std::string& cert = "", const std::string& clave = "") {
        if (cert.empty())
            srv_ = std::make_unique<httplib::Server>();
        else
            srv_ = std::make_unique<httplib::SSLServer>(cert.c_str(), clave.c_str());
    }
    ~Servidor() { parar(); }
    httplib::Server& operator*() { return *srv_; }
    httplib::Server* operator->() { return srv_.get(); }

    // Starts listening on a free port of 127.0.0.1; returns the port.
    int iniciar() {
        puerto_ = srv_->bind_to_any_port("127.0.0.1");
        hilo_ = std::thread([this] { srv_->listen_after_bind(); });
        for (int i = 0; i < 500 && !srv_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return puerto_;
    }
    std::string base(const std::string& esquema = "http") const {
        return esquema + "://127.0.0.1:" + std::to_string(puerto_);
    }
    void parar() {
        if (hilo_.joinable()) {
            srv_->stop();
            hilo_.join();
        }
    }

private:
    std::unique_ptr<httplib::Server> srv_;
    std::thread hilo_;
    int puerto_ = 0;
};

}  // namespace vion::pruebas
