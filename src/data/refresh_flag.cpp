#include "data/refresh_flag.hpp"

namespace zivra {

bool refreshFlag(const json::Object& payload) {
  const auto* refresh = payload.if_contains("refresh");
  if (!refresh) return false;
  if (refresh->is_bool()) return refresh->get_bool();
  if (refresh->is_int64()) return refresh->get_int64() == 1;
  if (refresh->is_uint64()) return refresh->get_uint64() == 1;
  if (refresh->is_double()) return refresh->get_double() == 1.0;
  return false;
}

}  // namespace zivra
