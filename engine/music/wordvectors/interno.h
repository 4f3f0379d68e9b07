// What only wordvectors' own files and tests use.
#pragma once

namespace vion::wordvectors::detail {

// Back to a new process's state: no model, no failed load.
void reiniciar();

}  // namespace vion::wordvectors::detail
