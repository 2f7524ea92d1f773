#pragma once
// A JSON value held by value inside a record. Headers can declare such a
// member without the full JSON library; reading or changing the value needs
// <nlohmann/json.hpp> where it is done.
#include <memory>

#include "core/json_fwd.hpp"

namespace core {

class JsonBox {
 public:
  JsonBox();  // JSON null
  JsonBox(const json& v);
  JsonBox(json&& v);
  JsonBox(const JsonBox& o);
  JsonBox(JsonBox&& o) noexcept;
  JsonBox& operator=(const JsonBox& o);
  JsonBox& operator=(JsonBox&& o) noexcept;
  JsonBox& operator=(const json& v);
  JsonBox& operator=(json&& v);
  ~JsonBox();

  json& operator*();
  const json& operator*() const;
  json* operator->() { return &**this; }
  const json* operator->() const { return &**this; }

  bool operator==(const JsonBox& o) const;
  bool operator==(const json& v) const;

 private:
  // Empty stands for null, so that a default or moved-from box allocates nothing.
  std::unique_ptr<json> v_;
};

}  // namespace core
