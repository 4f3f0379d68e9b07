// The end of a process's children for good.
#pragma once

namespace vion::plataforma {

// As matar_hijos, and from now on no child starts in this process (starting one fails with ECANCELED): a cancel's
// cleanup runs while worker threads still go on, and the next child one of them started would outlive the engine.
// Returns how many groups were signalled.
int cerrar_hijos();

}  // namespace vion::plataforma
