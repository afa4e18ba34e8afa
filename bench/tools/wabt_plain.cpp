/*
 * Reads a wasm binary into a wabt store, instantiates it once with an empty import list, and then
 * runs its exports by name. The constructor leaves the module and its instance in Impl, and each
 * call uses both in that same store. Any failure, a trap included, comes out as a
 * std::runtime_error.
 */
#include "bench/tools/wabt_plain.hpp"

#include <wabt/binary-reader.h>
#include <wabt/interp/binary-reader-interp.h>
#include <wabt/interp/interp.h>

#include <stdexcept>

namespace morvik::bench {

namespace interp = wabt::interp;

struct PlainModule::Impl {
  // Declared before the store, which is initialised from it.
  wabt::Features features;
  interp::Store store{features};
  interp::Module::Ptr module;
  interp::Instance::Ptr instance;
};

PlainModule::PlainModule(const std::vector<std::uint8_t>& wasm) : impl_(std::make_unique<Impl>()) {
  wabt::Errors errors;
  interp::ModuleDesc desc;
  const wabt::ReadBinaryOptions options(impl_->features, nullptr, false, true, false);
  if (wabt::Failed(interp::ReadBinaryInterp("bench", wasm.data(), wasm.size(), options, &errors, &desc)))
    throw std::runtime_error("the baseline module does not read");
  impl_->module = interp::Module::New(impl_->store, desc);
  interp::Trap::Ptr trap;
  impl_->instance = interp::Instance::Instantiate(impl_->store, impl_->module.ref(), {}, &trap);
  if (!impl_->instance) throw std::runtime_error("the baseline module does not instantiate");
}

// Defined here because unique_ptr needs the whole of Impl to delete it.
PlainModule::~PlainModule() = default;

std::uint64_t PlainModule::call(const std::string& name, std::uint32_t arg) {
  const auto& types = impl_->module->export_types();
  // The instance's exports stand in the order of the module's export types, so one index serves
  // both.
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i].name != name) continue;
    auto func = impl_->store.UnsafeGet<interp::Func>(impl_->instance->exports()[i]);
    interp::Values results;
    interp::Trap::Ptr trap;
    if (wabt::Failed(func->Call(impl_->store, {interp::Value::Make(arg)}, results, &trap)))
      throw std::runtime_error(trap->message());
    return results.at(0).Get<std::uint64_t>();
  }
  throw std::runtime_error("no export " + name);
}

}  // namespace morvik::bench
