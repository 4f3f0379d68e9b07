// Shared between the process sources of plataforma; not part of its interface.
#pragma once

#include <cstdint>
#include <spawn.h>
#include <sys/types.h>

namespace vion::plataforma::detail {

// An id that can name another process; an id of 0 or less, or beyond pid_t, fails as ESRCH.
pid_t pid_valido(std::int64_t pid);

// Time the runner's children spend stopped by `pausar`, so their time limit leaves it out.
void seguir_retencion(pid_t pid);          // the runner starts watching its child
double dejar_retencion(pid_t pid);         // stops watching; total seconds held
double retenido_s(pid_t pid);              // seconds held so far (the current hold included)
void marcar_parada(pid_t pid, bool parada);  // pausar / reanudar succeeded on pid

// Spawn attributes of every child: its own process group, an empty signal mask, default SIGINT, SIGTERM, SIGPIPE.
void atributos_de_hijo(posix_spawnattr_t* attr);

}  // namespace vion::plataforma::detail
