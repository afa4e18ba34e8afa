// The one translation unit that sees wabt: its interpreter headers compile as C++17 only, so this
// file is built as C++17 and everything else reaches the engine through engine.hpp.

#include "extensions-host/wasm/engine.hpp"

#include <wabt/binary-reader-ir.h>
#include <wabt/binary-reader.h>
#include <wabt/binary-writer.h>
#include <wabt/common.h>
#include <wabt/feature.h>
#include <wabt/interp/binary-reader-interp.h>
#include <wabt/interp/interp.h>
#include <wabt/ir.h>
#include <wabt/stream.h>
#include <wabt/validator.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <set>

namespace morvik::wasm {
namespace {

namespace interp = wabt::interp;

// Bumped whenever the rewrite changes what it emits: compiled modules of another version are
// compiled again.
constexpr char k_rewrite_version[] = "morvik-meter-3";
constexpr char k_wabt_version[] = "wabt-1.0.32";
// The module name of the imports the rewrite adds; they follow the module's own imports.
constexpr char k_engine_module[] = "morvik:engine";
// `put_u32` writes the low byte first, so a compiled image starts with the bytes 4d 52 56 4d,
// which read as the four letters.
constexpr std::uint32_t k_compiled_magic = 0x4d56524d;  // "MRVM"

// Fuel is handed to the running code in slices; whenever a slice is spent the engine looks at the
// epoch. A slice is about a millisecond of interpreted code.
constexpr std::uint64_t k_fuel_slice = 100'000;
// Frames larger than this many values are counted against the store's stack budget on entry; the
// interpreter's own limit on frames bounds the smaller ones.
constexpr std::uint64_t k_large_frame = 256;
// Counted in values, not bytes: 262,144 of them. With frames of 1,000 values, 262 nested calls use
// 262,000 and the 263rd takes the budget to -856, which ends the call.
constexpr std::uint64_t k_stack_budget = std::uint64_t{1} << 18;
constexpr std::uint64_t k_page = 65536;
constexpr std::uint64_t k_max_table_elements = 100'000;

// WebAssembly 2.0: wabt's defaults are exactly its features (SIMD, bulk memory, reference types,
// multiple values, sign extension, saturating conversions, mutable globals) and nothing later.
wabt::Features features() { return wabt::Features{}; }

// Reports the first entry of level Error with its byte offset and stops there; warnings are passed
// over. When no such entry exists, a general sentence is returned, so a failure has a text in any
// case.
std::string error_text(const wabt::Errors& errors) {
  std::string text;
  for (const auto& e : errors) {
    if (e.error_level != wabt::ErrorLevel::Error) continue;
    if (!text.empty()) text += "; ";
    text += e.message;
    text += " (at byte " + std::to_string(e.loc.offset) + ")";
    break;
  }
  return text.empty() ? std::string("the module could not be read") : text;
}

// Reads the binary into wabt's tree and then checks its types. The rewrite depends on both: it
// looks up functions, memories and tables by index without testing the result, which works for a
// module that passed validation. After a failure `module` may be partly filled and must not be
// used.
Outcome<void, std::string> read_and_validate(const std::uint8_t* wasm, std::size_t size, wabt::Module& module) {
  wabt::Errors errors;
  const wabt::ReadBinaryOptions options(features(), nullptr, false, true, false);
  if (wabt::Failed(wabt::ReadBinaryIr("module", wasm, size, options, &errors, &module)))
    return Outcome<void, std::string>::failure(error_text(errors));
  const wabt::ValidateOptions validate(features());
  if (wabt::Failed(wabt::ValidateModule(&module, &errors, validate)))
    return Outcome<void, std::string>::failure(error_text(errors));
  return {};
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

ValType to_val_type(wabt::Type type) {
  switch (type) {
    case wabt::Type::I32:
      return ValType::i32;
    case wabt::Type::I64:
      return ValType::i64;
    case wabt::Type::F32:
      return ValType::f32;
    case wabt::Type::F64:
      return ValType::f64;
    case wabt::Type::V128:
      return ValType::v128;
    case wabt::Type::FuncRef:
      return ValType::funcref;
    default:
      return ValType::externref;
  }
}

wabt::Type to_wabt_type(ValType type) {
  switch (type) {
    case ValType::i32:
      return wabt::Type::I32;
    case ValType::i64:
      return wabt::Type::I64;
    case ValType::f32:
      return wabt::Type::F32;
    case ValType::f64:
      return wabt::Type::F64;
    case ValType::v128:
      return wabt::Type::V128;
    case ValType::funcref:
      return wabt::Type::FuncRef;
    case ValType::externref:
      return wabt::Type::ExternRef;
  }
  return wabt::Type::I32;
}

ExternKind to_extern_kind(wabt::ExternalKind kind) {
  switch (kind) {
    case wabt::ExternalKind::Table:
      return ExternKind::table;
    case wabt::ExternalKind::Memory:
      return ExternKind::memory;
    case wabt::ExternalKind::Global:
      return ExternKind::global;
    default:
      return ExternKind::func;
  }
}

// ---- The rewrite ----------------------------------------------------------------------------

// What the imports the rewrite adds are for, told apart by their field names.
enum class Role { fuel, stack, refill, stack_exhausted, memory_grow, table_grow };

// `index` matters to the two growth roles and `element` to table growth alone; elsewhere they keep
// their defaults. The rewritten module carries a role in nothing but its field name, so
// `private_field_name` and `parse_private_field` have to be changed together.
struct PrivateImport {
  Role role;
  std::uint32_t index = 0;  // the memory or table a growth import serves
  wabt::Type element = wabt::Type::FuncRef;
};

std::string private_field_name(const PrivateImport& p) {
  switch (p.role) {
    case Role::fuel:
      return "fuel";
    case Role::stack:
      return "stack";
    case Role::refill:
      return "refill";
    case Role::stack_exhausted:
      return "stack-exhausted";
    case Role::memory_grow:
      return "memory.grow/" + std::to_string(p.index);
    case Role::table_grow:
      return "table.grow/" + std::to_string(p.index) + (p.element == wabt::Type::FuncRef ? "/funcref" : "/externref");
  }
  return {};
}

// Gives nothing for a name that fits no pattern, which makes `describe` refuse the module.
// `table.grow/3/externref` loses its 11-character prefix, splits at the slash into `3` and
// `externref`, and yields table 3 with `ExternRef`.
std::optional<PrivateImport> parse_private_field(std::string_view name) {
  if (name == "fuel") return PrivateImport{Role::fuel};
  if (name == "stack") return PrivateImport{Role::stack};
  if (name == "refill") return PrivateImport{Role::refill};
  if (name == "stack-exhausted") return PrivateImport{Role::stack_exhausted};
  const auto number = [](std::string_view digits) -> std::optional<std::uint32_t> {
    // Nine digits reach at most 999,999,999, so the sum below cannot overflow 32 bits.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return n;
  };
  if (starts_with(name, "memory.grow/")) {
    if (auto n = number(name.substr(12))) return PrivateImport{Role::memory_grow, *n};
    return std::nullopt;
  }
  if (starts_with(name, "table.grow/")) {
    const auto rest = name.substr(11);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto n = number(rest.substr(0, slash));
    const auto kind = rest.substr(slash + 1);
    if (!n || (kind != "funcref" && kind != "externref")) return std::nullopt;
    return PrivateImport{Role::table_grow, *n, kind == "funcref" ? wabt::Type::FuncRef : wabt::Type::ExternRef};
  }
  return std::nullopt;
}

wabt::Var index_var(wabt::Index index) { return wabt::Var(index, wabt::Location()); }

// The body of a block or a loop.
wabt::Block& block_of(wabt::Expr& e) {
  // The caller must pass a `Block` or a `Loop`: anything else would be cast to the wrong class
  // unchecked.
  if (e.type() == wabt::ExprType::Loop) return static_cast<wabt::LoopExpr&>(e).block;
  return static_cast<wabt::BlockExpr&>(e).block;
}
const wabt::Block& block_of(const wabt::Expr& e) { return block_of(const_cast<wabt::Expr&>(e)); }

// The function or global an expression that names one refers to.
wabt::Var& var_of(wabt::Expr& e) {
  switch (e.type()) {
    case wabt::ExprType::ReturnCall:
      return static_cast<wabt::ReturnCallExpr&>(e).var;
    case wabt::ExprType::RefFunc:
      return static_cast<wabt::RefFuncExpr&>(e).var;
    case wabt::ExprType::GlobalGet:
      return static_cast<wabt::GlobalGetExpr&>(e).var;
    case wabt::ExprType::GlobalSet:
      return static_cast<wabt::GlobalSetExpr&>(e).var;
    default:
      return static_cast<wabt::CallExpr&>(e).var;
  }
}

// Makes a validated module meter itself. It adds imports for the engine's counters and handlers,
// shifts existing function and global indices to make room, and inserts code that charges fuel
// before each straight-line run, charges large frames to the stack budget, and sends memory and
// table growth to the host. An instance serves one module and one `run`, since the index counts
// and survey results are filled in along the way.
class Rewriter {
 public:
  explicit Rewriter(wabt::Module& module) : m_(module) {}

  void run() {
    // The counts before any import is added; `func_index` and `global_index` use them to tell
    // imports, which keep their index, from definitions, which move.
    func_imports_ = m_.num_func_imports;
    global_imports_ = m_.num_global_imports;
    // The order matters. The survey reads the module with its old indices and decides which
    // imports are added. Renumbering must come after that, when the number of additions is known.
    // Instrumenting comes last, because the calls and global accesses it emits already use new
    // indices and would be shifted twice by a renumbering.
    survey();
    add_imports();
    for (wabt::Index i = m_.num_func_imports; i < m_.funcs.size(); ++i) renumber(m_.funcs[i]->exprs);
    for (wabt::Index i = m_.num_global_imports; i < m_.globals.size(); ++i) renumber(m_.globals[i]->init_expr);
    for (auto* segment : m_.elem_segments) {
      renumber(segment->offset);
      for (auto& e : segment->elem_exprs) renumber(e);
    }
    for (auto* segment : m_.data_segments) renumber(segment->offset);
    for (auto* e : m_.exports) {
      if (e->kind == wabt::ExternalKind::Func) e->var.set_index(func_index(e->var.index()));
      if (e->kind == wabt::ExternalKind::Global) e->var.set_index(global_index(e->var.index()));
    }
    for (auto* start : m_.starts) start->set_index(func_index(start->index()));
    for (wabt::Index i = m_.num_func_imports; i < m_.funcs.size(); ++i)
      instrument(*m_.funcs[i], i - m_.num_func_imports);
  }

  const std::vector<PrivateImport>& added() const { return added_; }

 private:
  // Which growth imports are needed and which functions have frames large enough to count.
  void survey() {
    for (wabt::Index i = func_imports_; i < m_.funcs.size(); ++i) {
      wabt::Func& f = *m_.funcs[i];
      // A frame is estimated as parameters plus locals plus one value for each instruction,
      // without following the operand stack. Calls add their result count on top, because one call
      // can push several values.
      std::uint64_t cost = f.GetNumParams() + f.GetNumLocals();
      survey_list(f.exprs, cost);
      large_.push_back(cost > k_large_frame);
      if (cost > k_large_frame) any_large_ = true;
      frame_cost_.push_back(cost);
    }
  }

  void survey_list(const wabt::ExprList& list, std::uint64_t& cost) {
    for (const auto& e : list) {
      cost += 1;
      switch (e.type()) {
        case wabt::ExprType::Call: {
          const auto& call = static_cast<const wabt::CallExpr&>(e);
          cost += m_.GetFunc(call.var)->GetNumResults();
          break;
        }
        case wabt::ExprType::CallIndirect:
          cost += static_cast<const wabt::CallIndirectExpr&>(e).decl.GetNumResults();
          break;
        case wabt::ExprType::MemoryGrow:
          memories_grown_.insert(m_.GetMemoryIndex(static_cast<const wabt::MemoryGrowExpr&>(e).memidx));
          break;
        case wabt::ExprType::TableGrow: {
          const auto index = m_.GetTableIndex(static_cast<const wabt::TableGrowExpr&>(e).var);
          tables_grown_.insert(index);
          break;
        }
        case wabt::ExprType::Block:
        case wabt::ExprType::Loop:
          survey_list(block_of(e).exprs, cost);
          break;
        case wabt::ExprType::If: {
          const auto& branch = static_cast<const wabt::IfExpr&>(e);
          survey_list(branch.true_.exprs, cost);
          survey_list(branch.false_, cost);
          break;
        }
        default:
          break;
      }
    }
  }

  // Reuses an equal function type when there is one. A new type goes to the end of the list, so
  // the type indices already used in the module stay valid.
  wabt::Index ensure_type(const wabt::TypeVector& params, const wabt::TypeVector& results) {
    for (wabt::Index i = 0; i < m_.types.size(); ++i) {
      const auto* ft = wabt::dyn_cast<wabt::FuncType>(m_.types[i]);
      if (ft && ft->sig.param_types == params && ft->sig.result_types == results) return i;
    }
    auto field = std::make_unique<wabt::TypeModuleField>();
    auto type = std::make_unique<wabt::FuncType>();
    type->sig.param_types = params;
    type->sig.result_types = results;
    field->type = std::move(type);
    m_.AppendField(std::move(field));
    return static_cast<wabt::Index>(m_.types.size() - 1);
  }

  void add_global_import(const PrivateImport& p) {
    auto import = std::make_unique<wabt::GlobalImport>();
    import->module_name = k_engine_module;
    import->field_name = private_field_name(p);
    import->global.type = wabt::Type::I64;
    import->global.mutable_ = true;
    wabt::Global* global = &import->global;
    m_.imports.push_back(import.get());
    m_.fields.push_back(std::make_unique<wabt::ImportModuleField>(std::move(import)));
    // The index space has imports ahead of definitions, so the new global goes right behind the
    // existing imports. That moves the defined globals up by one, which `renumber` makes up for
    // afterwards.
    m_.globals.insert(m_.globals.begin() + m_.num_global_imports, global);
    ++m_.num_global_imports;
    added_.push_back(p);
  }

  wabt::Index add_func_import(const PrivateImport& p, const wabt::TypeVector& params, const wabt::TypeVector& results) {
    auto import = std::make_unique<wabt::FuncImport>();
    import->module_name = k_engine_module;
    import->field_name = private_field_name(p);
    import->func.decl.has_func_type = true;
    import->func.decl.type_var = index_var(ensure_type(params, results));
    import->func.decl.sig.param_types = params;
    import->func.decl.sig.result_types = results;
    wabt::Func* func = &import->func;
    m_.imports.push_back(import.get());
    m_.fields.push_back(std::make_unique<wabt::ImportModuleField>(std::move(import)));
    const wabt::Index index = m_.num_func_imports;
    m_.funcs.insert(m_.funcs.begin() + index, func);
    ++m_.num_func_imports;
    added_.push_back(p);
    return index;
  }

  void add_imports() {
    // Fuel and refill are added unconditionally, the stack pair when a large frame exists, and a
    // growth import for each memory or table that the code grows. `describe` insists on the first
    // two when the module is read back.
    fuel_global_ = m_.num_global_imports;
    add_global_import({Role::fuel});
    if (any_large_) {
      stack_global_ = m_.num_global_imports;
      add_global_import({Role::stack});
    }
    refill_ = add_func_import({Role::refill}, {}, {});
    if (any_large_) stack_exhausted_ = add_func_import({Role::stack_exhausted}, {}, {});
    for (auto memory : memories_grown_) {
      memory_grow_[memory] = add_func_import({Role::memory_grow, memory}, {wabt::Type::I32}, {wabt::Type::I32});
    }
    for (auto table : tables_grown_) {
      // `table.grow` takes the fill reference before the count, so the element type comes first
      // and the import differs between funcref and externref tables.
      const wabt::Type element = m_.GetTable(index_var(table))->elem_type;
      table_grow_[table] =
          add_func_import({Role::table_grow, table, element}, {element, wabt::Type::I32}, {wabt::Type::I32});
    }
    added_funcs_ = m_.num_func_imports - func_imports_;
    added_globals_ = m_.num_global_imports - global_imports_;
  }

  // With two imported functions and one added, index 1 stays 1 and index 5 becomes 6.
  wabt::Index func_index(wabt::Index old) const { return old >= func_imports_ ? old + added_funcs_ : old; }
  wabt::Index global_index(wabt::Index old) const { return old >= global_imports_ ? old + added_globals_ : old; }

  void renumber(wabt::ExprList& list) {
    for (auto& e : list) {
      switch (e.type()) {
        case wabt::ExprType::Call:
        case wabt::ExprType::ReturnCall:
        case wabt::ExprType::RefFunc: {
          wabt::Var& var = var_of(e);
          var.set_index(func_index(var.index()));
          break;
        }
        case wabt::ExprType::GlobalGet:
        case wabt::ExprType::GlobalSet: {
          wabt::Var& var = var_of(e);
          var.set_index(global_index(var.index()));
          break;
        }
        case wabt::ExprType::Block:
        case wabt::ExprType::Loop:
          renumber(block_of(e).exprs);
          break;
        case wabt::ExprType::If: {
          auto& branch = static_cast<wabt::IfExpr&>(e);
          renumber(branch.true_.exprs);
          renumber(branch.false_);
          break;
        }
        default:
          break;
      }
    }
  }

  // global.get g; i64.const c; i64.sub (or add); global.set g
  void emit_adjust(wabt::ExprList& out, wabt::Index global, std::uint64_t amount, wabt::Opcode op) {
    out.push_back(std::make_unique<wabt::GlobalGetExpr>(index_var(global)));
    out.push_back(std::make_unique<wabt::ConstExpr>(wabt::Const::I64(amount)));
    out.push_back(std::make_unique<wabt::BinaryExpr>(op));
    out.push_back(std::make_unique<wabt::GlobalSetExpr>(index_var(global)));
  }

  // Subtracts `amount` from the global and calls `handler` when it went below zero.
  wabt::ExprList charge(wabt::Index global, std::uint64_t amount, wabt::Index handler) {
    wabt::ExprList out;
    emit_adjust(out, global, amount, wabt::Opcode::I64Sub);
    out.push_back(std::make_unique<wabt::GlobalGetExpr>(index_var(global)));
    out.push_back(std::make_unique<wabt::ConstExpr>(wabt::Const::I64(0)));
    // The comparison is signed: with 3 left and a charge of 5 the subtraction wraps to a bit
    // pattern that reads as -2, and the handler is called. Exactly zero left does not trigger it.
    out.push_back(std::make_unique<wabt::CompareExpr>(wabt::Opcode::I64LtS));
    auto branch = std::make_unique<wabt::IfExpr>();
    branch->true_.exprs.push_back(std::make_unique<wabt::CallExpr>(index_var(handler)));
    out.push_back(std::move(branch));
    return out;
  }

  void insert_charge(wabt::ExprList& list, wabt::ExprList::iterator at, std::uint64_t cost) {
    if (cost == 0) return;
    auto exprs = charge(fuel_global_, cost, refill_);
    while (!exprs.empty()) list.insert(at, exprs.extract_front());
  }

  // Charges every straight-line run of `list` on entering it; a run ends after each nested block.
  // `depth` is how many labels lie between the list and the function's own.
  void meter(wabt::ExprList& list, wabt::Index depth, bool rewrite_returns) {
    // The charge is inserted here once the length of the run is known. For `local.get, block,
    // i32.const, drop` the block closes the first run, so 2 is charged before `local.get` and 2
    // before `i32.const`; the body of the block pays for itself. A loop body is charged again on
    // each iteration, since a branch to the loop's label lands ahead of the charge.
    auto run_start = list.begin();
    std::uint64_t cost = 0;
    for (auto it = list.begin(); it != list.end(); ++it) {
      // One unit per instruction, whatever it does. A branch in mid-run does not split the run, so
      // code that leaves early has paid for the rest as well.
      cost += 1;
      switch (it->type()) {
        // The call takes the instruction's operand and gives the same result type, so the code
        // around it stays valid, while the host can ask the limiter first.
        case wabt::ExprType::MemoryGrow: {
          const auto memory = m_.GetMemoryIndex(static_cast<wabt::MemoryGrowExpr&>(*it).memidx);
          it = replace(list, it, std::make_unique<wabt::CallExpr>(index_var(memory_grow_.at(memory))), run_start);
          break;
        }
        case wabt::ExprType::TableGrow: {
          const auto table = m_.GetTableIndex(static_cast<wabt::TableGrowExpr&>(*it).var);
          it = replace(list, it, std::make_unique<wabt::CallExpr>(index_var(table_grow_.at(table))), run_start);
          break;
        }
        case wabt::ExprType::Return:
          // Branch labels count outwards from zero, so at `depth` nested blocks the index `depth`
          // names the label outside them all. After `instrument` wraps the body, that label
          // belongs to the wrapper, and the branch reaches the code that returns the frame's
          // budget; a plain `return` would skip it.
          if (rewrite_returns) it = replace(list, it, std::make_unique<wabt::BrExpr>(index_var(depth)), run_start);
          break;
        case wabt::ExprType::Block:
        case wabt::ExprType::Loop:
        case wabt::ExprType::If: {
          if (it->type() == wabt::ExprType::If) {
            auto& branch = static_cast<wabt::IfExpr&>(*it);
            meter(branch.true_.exprs, depth + 1, rewrite_returns);
            meter(branch.false_, depth + 1, rewrite_returns);
          } else {
            meter(block_of(*it).exprs, depth + 1, rewrite_returns);
          }
          insert_charge(list, run_start, cost);
          run_start = std::next(it);
          cost = 0;
          break;
        }
        default:
          break;
      }
    }
    insert_charge(list, run_start, cost);
  }

  wabt::ExprList::iterator replace(wabt::ExprList& list, wabt::ExprList::iterator it, std::unique_ptr<wabt::Expr> with,
                                   wabt::ExprList::iterator& run_start) {
    // Erasing the old node would leave `run_start` dangling if it pointed there, and the charge
    // would then be inserted at a removed node.
    const bool was_start = it == run_start;
    auto inserted = list.insert(it, std::move(with));
    list.erase(it);
    if (was_start) run_start = inserted;
    return inserted;
  }

  void instrument(wabt::Func& f, std::size_t defined) {
    const bool large = large_[defined];
    const std::uint64_t frame = frame_cost_[defined];
    // Metering comes first, so that the budget code added below costs no fuel. Functions with
    // small frames end here and keep their `return` instructions.
    meter(f.exprs, 0, large);
    if (!large) return;
    // The body goes into a block, so that every way out of it (the end, a branch to the function's
    // label, a return) passes the code that gives the frame back to the budget.
    auto wrapper = std::make_unique<wabt::BlockExpr>();
    wrapper->block.decl.sig.result_types = f.decl.sig.result_types;
    // A block with several results is encoded by type index, which needs a matching entry in the
    // type section; none or one result is encoded in place.
    if (f.decl.sig.result_types.size() > 1) ensure_type({}, f.decl.sig.result_types);
    wrapper->block.exprs = std::move(f.exprs);
    f.exprs = charge(stack_global_, frame, stack_exhausted_);
    f.exprs.push_back(std::move(wrapper));
    // Works above the results on the operand stack and leaves them untouched. A trap does not come
    // through here, which is why `run` restores the full budget for each new thread.
    emit_adjust(f.exprs, stack_global_, frame, wabt::Opcode::I64Add);
  }

  wabt::Module& m_;
  wabt::Index func_imports_ = 0;
  wabt::Index global_imports_ = 0;
  wabt::Index added_funcs_ = 0;
  wabt::Index added_globals_ = 0;
  std::vector<bool> large_;
  std::vector<std::uint64_t> frame_cost_;
  bool any_large_ = false;
  std::set<wabt::Index> memories_grown_;
  std::set<wabt::Index> tables_grown_;
  wabt::Index fuel_global_ = 0;
  wabt::Index stack_global_ = 0;
  wabt::Index refill_ = 0;
  wabt::Index stack_exhausted_ = 0;
  std::map<wabt::Index, wabt::Index> memory_grow_;
  std::map<wabt::Index, wabt::Index> table_grow_;
  std::vector<PrivateImport> added_;
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Byte order is fixed to little-endian whatever the machine, matching `put_u32`. The caller must
// have checked that four bytes exist from `at` on.
std::uint32_t get_u32(const std::uint8_t* in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
  return v;
}

}  // namespace

// ---- Compiled modules ---------------------------------------------------------------------

struct CompiledModule::Data {
  std::vector<std::uint8_t> compiled;  // magic, own import count, rewritten module
  interp::ModuleDesc desc;
  std::vector<ImportDecl> imports;
  std::vector<ExportDecl> exports;
  // Kept in import order, because `instantiate` appends one reference for each entry and the
  // interpreter matches references to imports by position.
  std::vector<PrivateImport> private_imports;
  std::vector<std::uint64_t> memory_pages;  // initial pages of the memories the module makes
  std::vector<std::uint64_t> table_sizes;   // initial elements of the tables it makes
};

namespace {

using Described = Outcome<std::shared_ptr<CompiledModule::Data>, std::string>;

// Turns a compiled image into the data a store needs, for `compile` and `load` alike. The image
// must hold at least the 8 header bytes, which are skipped by pointer. The first `own_imports`
// entries are the module's own and are told apart by position, not by name; what follows must
// parse as an engine import.
Described describe(std::vector<std::uint8_t> compiled, std::size_t own_imports) {
  auto data = std::make_shared<CompiledModule::Data>();
  wabt::Errors errors;
  const wabt::ReadBinaryOptions options(features(), nullptr, false, true, false);
  if (wabt::Failed(
          interp::ReadBinaryInterp("module", compiled.data() + 8, compiled.size() - 8, options, &errors, &data->desc)))
    return Described::failure(error_text(errors));
  // The count comes from the image header when loading, so it may not fit the module behind it.
  if (own_imports > data->desc.imports.size()) return Described::failure("the compiled module lists too many imports");
  for (std::size_t i = 0; i < data->desc.imports.size(); ++i) {
    const auto& type = data->desc.imports[i].type;
    if (i < own_imports) {
      data->imports.push_back({type.module, type.name, to_extern_kind(type.type->kind)});
      continue;
    }
    auto role = type.module == k_engine_module ? parse_private_field(type.name) : std::nullopt;
    if (!role) return Described::failure("the compiled module has an import the engine did not add");
    data->private_imports.push_back(*role);
  }
  const auto has = [&](Role role) {
    return std::any_of(data->private_imports.begin(), data->private_imports.end(),
                       [&](const PrivateImport& p) { return p.role == role; });
  };
  // Without these two the code would run with no limit on its work. The stack import is not
  // demanded, because a module without large frames has none.
  if (!has(Role::fuel) || !has(Role::refill)) return Described::failure("the compiled module is not metered");
  for (const auto& e : data->desc.exports) data->exports.push_back({e.type.name, to_extern_kind(e.type.type->kind)});
  for (const auto& memory : data->desc.memories) data->memory_pages.push_back(memory.type.limits.initial);
  for (const auto& table : data->desc.tables) data->table_sizes.push_back(table.type.limits.initial);
  data->compiled = std::move(compiled);
  return data;
}

}  // namespace

// A text that changes with the version strings, the feature switches and the metering constants,
// so images made under other settings can be told apart. The include expands once for each feature
// wabt lists, and the separator byte keeps neighbouring entries from running together.
std::string engine_fingerprint() {
  std::string text = std::string(k_wabt_version) + '\xff' + k_rewrite_version + '\xff';
#define WABT_FEATURE(variable, flag, default_, help) \
  text += std::string(flag) + (features().variable##_enabled() ? "=1" : "=0") + '\xff';
#include <wabt/feature.def>
#undef WABT_FEATURE
  text += "slice=" + std::to_string(k_fuel_slice) + ",frame=" + std::to_string(k_large_frame) +
          ",stack=" + std::to_string(k_stack_budget);
  return text;
}

Outcome<void, std::string> validate_module(const std::uint8_t* wasm, std::size_t size) {
  wabt::Module module;
  return read_and_validate(wasm, size, module);
}

using Compiled = Outcome<CompiledModule, std::string>;

// Validates, rewrites, serialises and then reads the result back through `describe`, as `load`
// does. Reading back gives the interpreter its description and shows at once if the rewrite
// produced something it cannot read.
Compiled CompiledModule::compile(const std::uint8_t* wasm, std::size_t size) {
  wabt::Module module;
  if (auto valid = read_and_validate(wasm, size, module); !valid) return Compiled::failure(valid.error());
  // Must be read before the rewriter runs, which appends to the same list.
  const std::size_t own_imports = module.imports.size();
  Rewriter rewriter(module);
  rewriter.run();
  wabt::MemoryStream stream;
  const wabt::WriteBinaryOptions options(features(), true, false, false);
  if (wabt::Failed(wabt::WriteBinaryModule(&stream, &module, options)))
    return Compiled::failure("the module could not be rewritten");
  const auto& buffer = stream.output_buffer().data;
  std::vector<std::uint8_t> compiled;
  compiled.reserve(buffer.size() + 8);
  // The header is 8 bytes: the magic and the number of own imports. Three own imports give 4d 52
  // 56 4d 03 00 00 00, followed by the module.
  put_u32(compiled, k_compiled_magic);
  put_u32(compiled, static_cast<std::uint32_t>(own_imports));
  compiled.insert(compiled.end(), buffer.begin(), buffer.end());
  auto data = describe(std::move(compiled), own_imports);
  if (!data) return Compiled::failure("the rewritten module does not read back (" + data.error() + ")");
  return CompiledModule(std::move(*data));
}

// Takes the bytes that `compiled_bytes` gives out. The module is validated again rather than
// assumed to be intact, and no rewrite happens, since the metering code is already in it.
Compiled CompiledModule::load(const std::uint8_t* compiled, std::size_t size) {
  if (size < 8 || get_u32(compiled, 0) != k_compiled_magic)
    return Compiled::failure("this is not a module the engine compiled");
  const std::size_t own_imports = get_u32(compiled, 4);
  wabt::Module module;
  if (auto valid = read_and_validate(compiled + 8, size - 8, module); !valid) return Compiled::failure(valid.error());
  auto data = describe(std::vector<std::uint8_t>(compiled, compiled + size), own_imports);
  if (!data) return Compiled::failure(data.error());
  return CompiledModule(std::move(*data));
}

const std::vector<std::uint8_t>& CompiledModule::compiled_bytes() const { return data_->compiled; }
const std::vector<ImportDecl>& CompiledModule::imports() const { return data_->imports; }
const std::vector<ExportDecl>& CompiledModule::exports() const { return data_->exports; }

// ---- Stores -------------------------------------------------------------------------------

namespace {

// `Val` keeps each value as raw bits in `lo` and, for vectors, `hi`. Floats are copied bit by bit
// rather than converted: an `f32` of 1.0 is 0x3f800000 in the low half of `lo`.
interp::Value to_wabt_value(const Val& v) {
  switch (v.type) {
    case ValType::i32:
      return interp::Value::Make(static_cast<std::uint32_t>(v.lo));
    case ValType::i64:
      return interp::Value::Make(static_cast<std::uint64_t>(v.lo));
    case ValType::f32: {
      float f;
      const auto bits = static_cast<std::uint32_t>(v.lo);
      std::memcpy(&f, &bits, sizeof f);
      return interp::Value::Make(f);
    }
    case ValType::f64: {
      double d;
      std::memcpy(&d, &v.lo, sizeof d);
      return interp::Value::Make(d);
    }
    case ValType::v128: {
      v128 x(static_cast<std::uint32_t>(v.lo), static_cast<std::uint32_t>(v.lo >> 32), static_cast<std::uint32_t>(v.hi),
             static_cast<std::uint32_t>(v.hi >> 32));
      return interp::Value::Make(x);
    }
    case ValType::funcref:
    case ValType::externref:
      return interp::Value::Make(v.lo == k_null_ref ? interp::Ref::Null : interp::Ref(v.lo));
  }
  return {};
}

Val from_wabt_value(wabt::Type type, const interp::Value& v) {
  Val out;
  out.type = to_val_type(type);
  switch (out.type) {
    case ValType::i32:
      out.lo = v.Get<std::uint32_t>();
      break;
    case ValType::i64:
      out.lo = v.Get<std::uint64_t>();
      break;
    case ValType::f32: {
      const float f = v.Get<float>();
      std::uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      out.lo = bits;
      break;
    }
    case ValType::f64: {
      const double d = v.Get<double>();
      std::memcpy(&out.lo, &d, sizeof d);
      break;
    }
    case ValType::v128: {
      const auto x = v.Get<v128>();
      // Lanes go in from the low end: lanes 1, 2, 3, 4 give `lo` 0x0000000200000001 and `hi`
      // 0x0000000400000003, which `to_wabt_value` splits again the same way.
      out.lo = x.u32(0) | (std::uint64_t{x.u32(1)} << 32);
      out.hi = x.u32(2) | (std::uint64_t{x.u32(3)} << 32);
      break;
    }
    case ValType::funcref:
    case ValType::externref: {
      const auto ref = v.Get<interp::Ref>();
      out.lo = ref == interp::Ref::Null ? k_null_ref : ref.index;
      break;
    }
  }
  return out;
}

interp::FuncType to_wabt_func_type(const FuncType& type) {
  interp::ValueTypes params, results;
  for (auto t : type.params) params.push_back(to_wabt_type(t));
  for (auto t : type.results) results.push_back(to_wabt_type(t));
  return interp::FuncType(params, results);
}

}  // namespace

// The state behind a store. All instances in it draw on the same two globals: fuel and stack
// budget are counted for the store as a whole, even when a call passes from one instance into
// another. The private host functions capture `this`, so the object must stay at one address,
// which the owning `unique_ptr` provides.
struct Store::Impl {
  Impl(std::shared_ptr<const Engine> e, StoreLimiter& l) : engine(std::move(e)), limiter(l), store(features()) {}

  std::shared_ptr<const Engine> engine;
  // Held by reference, so the limiter has to outlive the store.
  StoreLimiter& limiter;
  interp::Store store;
  std::vector<interp::Object::Ptr> kept;  // everything made here stays alive as long as the store
  std::vector<interp::Instance::Ptr> instances;
  std::map<const CompiledModule::Data*, interp::Module::Ptr> modules;
  std::size_t tables = 0;
  std::size_t memories = 0;

  std::uint64_t fuel = 0;  // not yet handed to the code; the fuel global holds the rest
  std::uint64_t epoch_deadline = std::numeric_limits<std::uint64_t>::max();
  interp::Global::Ptr fuel_global;
  interp::Global::Ptr stack_global;
  std::map<std::pair<int, std::uint64_t>, interp::Func::Ptr> private_funcs;

  // Non-null while code runs; `run` then nests on this thread instead of starting another.
  interp::Thread* active = nullptr;  // the thread of the call that runs now
  // A trap is made from a message alone, so the kind of error is kept here until `error_of` picks
  // it up.
  std::optional<CallError> pending;  // why a host function stopped the call

  wabt::Result fail(const CallError& error, interp::Trap::Ptr* trap) {
    pending = error;
    *trap = interp::Trap::New(store, error.message);
    return wabt::Result::Error;
  }

  std::int64_t fuel_slice() const { return static_cast<std::int64_t>(fuel_global->Get().Get<std::uint64_t>()); }

  // The fuel global went below zero: hand the code another slice, or stop it when the call's fuel
  // does not cover what it spent; then look at the epoch.
  wabt::Result refill(interp::Trap::Ptr* trap) {
    const std::int64_t slice = fuel_slice();
    if (slice < 0) {
      // With 250,000 in `fuel` and the global at -40, the deficit is 40 and the take 100,000,
      // which leaves 150,000 here and 99,960 in the global. A deficit above the slice size is
      // taken exactly and leaves the global at zero.
      const auto deficit = static_cast<std::uint64_t>(-slice);
      if (fuel < deficit) {
        // Both parts are cleared, so `fuel()` reports nothing left after the stop.
        fuel = 0;
        fuel_global->UnsafeSet(interp::Value::Make(std::uint64_t{0}));
        return fail({CallError::Kind::out_of_fuel, "all fuel consumed by WebAssembly"}, trap);
      }
      const std::uint64_t take = std::min(fuel, std::max(deficit, k_fuel_slice));
      fuel -= take;
      fuel_global->UnsafeSet(interp::Value::Make(static_cast<std::uint64_t>(slice + static_cast<std::int64_t>(take))));
    }
    // The epoch is looked at on refills alone, so a passed deadline is noticed when the current
    // slice runs out. Since `set_fuel` leaves the global at zero, the first charge after it leads
    // here too, if there is fuel to cover it.
    if (engine->epoch() >= epoch_deadline) {
      // The limiter can end the call with an error or grant more ticks, counted from the epoch as
      // it is now, not from the old deadline.
      auto more = limiter.epoch_deadline_reached();
      if (!more) return fail({CallError::Kind::error, more.error()}, trap);
      epoch_deadline = engine->epoch() + *more;
    }
    return wabt::Result::Ok;
  }

  // Stands in for `memory.grow`. A refusal is an ordinary result of -1 that the code can handle,
  // whereas an error from the limiter ends the call.
  wabt::Result grow_memory(interp::Thread& thread, std::uint32_t memory_index, std::uint32_t delta,
                           interp::Values& results, interp::Trap::Ptr* trap) {
    constexpr std::uint32_t failed = 0xffffffff;
    // One host function serves the same memory index in all instances, so the memory is looked up
    // in the instance whose code made the call.
    interp::Instance* instance = thread.GetCallerInstance();
    if (!instance || memory_index >= instance->memories().size()) {
      return fail({CallError::Kind::trap, "memory.grow outside its instance"}, trap);
    }
    auto memory = store.UnsafeGet<interp::Memory>(instance->memories()[memory_index]);
    const std::uint64_t pages = memory->PageSize();
    // Set ahead, so that each early `Ok` below reports failure.
    results[0] = interp::Value::Make(failed);
    const auto& limits = memory->type().limits;
    // 65,536 pages of 64 KiB are the whole 32-bit address space. The sum with `delta` is taken in
    // 64 bits, so a huge delta cannot wrap around the check.
    const std::uint64_t max_pages = limits.has_max ? std::min<std::uint64_t>(limits.max, 65536) : 65536;
    if (pages + delta > max_pages) return wabt::Result::Ok;
    // Growing by zero is how code can ask for the size; it does not go to the limiter.
    if (delta != 0) {
      // The limiter is asked in bytes: from 2 pages, growing by 3 means 131,072 to 327,680.
      auto allowed = limiter.memory_growing(pages * k_page, (pages + delta) * k_page);
      if (!allowed) return fail({CallError::Kind::error, allowed.error()}, trap);
      if (!*allowed) return wabt::Result::Ok;
      try {
        if (wabt::Failed(memory->Grow(delta))) return wabt::Result::Ok;
      } catch (const std::bad_alloc&) {
        return wabt::Result::Ok;
      }
    }
    results[0] = interp::Value::Make(static_cast<std::uint32_t>(pages));
    return wabt::Result::Ok;
  }

  // Follows `grow_memory`, except that no case here ends the call: even a table index outside the
  // instance gives -1. `params[0]` is the reference that fills the new elements, `params[1]` their
  // number.
  wabt::Result grow_table(interp::Thread& thread, std::uint32_t table_index, const interp::Values& params,
                          interp::Values& results, interp::Trap::Ptr*) {
    constexpr std::uint32_t failed = 0xffffffff;
    results[0] = interp::Value::Make(failed);
    interp::Instance* instance = thread.GetCallerInstance();
    if (!instance || table_index >= instance->tables().size()) return wabt::Result::Ok;
    auto table = store.UnsafeGet<interp::Table>(instance->tables()[table_index]);
    const std::uint64_t size = table->size();
    const std::uint32_t delta = params[1].Get<std::uint32_t>();
    const auto& limits = table->type().limits;
    const std::uint64_t max = limits.has_max ? limits.max : 0xffffffffu;
    if (size + delta > max) return wabt::Result::Ok;
    if (delta != 0) {
      if (!limiter.table_growing(size, size + delta)) return wabt::Result::Ok;
      try {
        if (wabt::Failed(table->Grow(store, delta, params[0].Get<interp::Ref>()))) return wabt::Result::Ok;
      } catch (const std::bad_alloc&) {
        return wabt::Result::Ok;
      }
    }
    results[0] = interp::Value::Make(static_cast<std::uint32_t>(size));
    return wabt::Result::Ok;
  }

  // Gives the store object behind an engine import. The globals are shared by all modules;
  // handlers are made on first request and reused for later instances.
  interp::Ref private_import(const PrivateImport& p) {
    switch (p.role) {
      case Role::fuel:
        return fuel_global.ref();
      case Role::stack:
        return stack_global.ref();
      default:
        break;
    }
    // The element type is part of the key because it is part of the signature. Growth of memory 2
    // keeps the default `FuncRef` and gets (4, 513), that is 2 * 256 + 1; growth of externref
    // table 1 gets (5, 256).
    const auto key =
        std::make_pair(static_cast<int>(p.role),
                       (std::uint64_t{p.index} << 8) | static_cast<std::uint64_t>(p.element == wabt::Type::FuncRef));
    if (auto it = private_funcs.find(key); it != private_funcs.end()) return it->second.ref();
    interp::HostFunc::Ptr func;
    switch (p.role) {
      case Role::refill:
        func = interp::HostFunc::New(store, interp::FuncType({}, {}),
                                     [this](interp::Thread&, const interp::Values&, interp::Values&,
                                            interp::Trap::Ptr* trap) { return refill(trap); });
        break;
      case Role::stack_exhausted:
        func = interp::HostFunc::New(
            store, interp::FuncType({}, {}),
            [this](interp::Thread&, const interp::Values&, interp::Values&, interp::Trap::Ptr* trap) {
              return fail({CallError::Kind::trap, "call stack exhausted"}, trap);
            });
        break;
      case Role::memory_grow: {
        const std::uint32_t index = p.index;
        func = interp::HostFunc::New(store, interp::FuncType({wabt::Type::I32}, {wabt::Type::I32}),
                                     [this, index](interp::Thread& thread, const interp::Values& params,
                                                   interp::Values& results, interp::Trap::Ptr* trap) {
                                       results.resize(1);
                                       return grow_memory(thread, index, params[0].Get<std::uint32_t>(), results, trap);
                                     });
        break;
      }
      case Role::table_grow: {
        const std::uint32_t index = p.index;
        func = interp::HostFunc::New(store, interp::FuncType({p.element, wabt::Type::I32}, {wabt::Type::I32}),
                                     [this, index](interp::Thread& thread, const interp::Values& params,
                                                   interp::Values& results, interp::Trap::Ptr* trap) {
                                       results.resize(1);
                                       return grow_table(thread, index, params, results, trap);
                                     });
        break;
      }
      default:
        break;
    }
    private_funcs.emplace(key, func);
    return func.ref();
  }

  // Runs `body` as the store's current call: on a fresh interpreter thread when none runs (an
  // interpreter thread cannot be used again after a trap), else on the running one.
  template <class Body>
  wabt::Result run(Body&& body, interp::Trap::Ptr* trap) {
    // A nested call shares the thread and goes on with the budget as it stands, so recursion
    // through host functions counts against the same limit.
    if (active) return body(*active, trap);
    interp::Thread thread(store);
    active = &thread;
    pending.reset();
    // Frames cut off by a trap did not give their share back, so each outermost call starts with
    // the full budget.
    stack_global->UnsafeSet(interp::Value::Make(k_stack_budget));
    const auto result = body(thread, trap);
    active = nullptr;
    return result;
  }

  // A reason recorded by `fail` wins over the trap's text, because it keeps the error's kind. It
  // is taken out on reading, so it cannot be blamed on a later failure.
  CallError error_of(const interp::Trap::Ptr& trap) {
    if (pending) {
      CallError e = std::move(*pending);
      pending.reset();
      return e;
    }
    return {CallError::Kind::trap, trap ? trap->message() : std::string("the call failed")};
  }
};

Store::Store(std::shared_ptr<const Engine> engine, StoreLimiter& limiter)
    : impl_(std::make_unique<Impl>(std::move(engine), limiter)) {
  // Both globals have to exist before the first instantiation, which hands them to the module.
  // Fuel starts at zero, so metered code stops with `out_of_fuel` until `set_fuel` has been
  // called.
  auto& s = impl_->store;
  impl_->fuel_global = interp::Global::New(s, interp::GlobalType(wabt::Type::I64, interp::Mutability::Var),
                                           interp::Value::Make(std::uint64_t{0}));
  impl_->stack_global = interp::Global::New(s, interp::GlobalType(wabt::Type::I64, interp::Mutability::Var),
                                            interp::Value::Make(k_stack_budget));
}

Store::~Store() = default;

// Replaces the fuel rather than adding to it: zeroing the global drops the rest of the old slice.
// The next charge then goes below zero and fetches a new slice.
void Store::set_fuel(std::uint64_t fuel) {
  impl_->fuel = fuel;
  impl_->fuel_global->UnsafeSet(interp::Value::Make(std::uint64_t{0}));
}

// Adds the unspent part of the slice to the reserve: 150,000 and 99,960 give 249,960. A negative
// global counts as zero.
std::uint64_t Store::fuel() const {
  const std::int64_t slice = impl_->fuel_slice();
  return impl_->fuel + static_cast<std::uint64_t>(std::max<std::int64_t>(slice, 0));
}

void Store::set_epoch_deadline(std::uint64_t ticks) { impl_->epoch_deadline = impl_->engine->epoch() + ticks; }

// Wraps a host callable for the interpreter. The lambda keeps its own copy of the signature, since
// the values handed over need their types for conversion. It also keeps a plain pointer to the
// implementation, which works because the function lives in the store that the implementation
// holds.
Extern Store::host_function(FuncType type, HostFunction function) {
  auto* impl = impl_.get();
  const FuncType signature = type;
  auto func = interp::HostFunc::New(
      impl->store, to_wabt_func_type(type),
      [impl, signature, function = std::move(function)](interp::Thread& thread, const interp::Values& params,
                                                        interp::Values& results,
                                                        interp::Trap::Ptr* trap) -> wabt::Result {
        std::vector<Val> in;
        in.reserve(params.size());
        for (std::size_t i = 0; i < params.size(); ++i)
          in.push_back(from_wabt_value(to_wabt_type(signature.params[i]), params[i]));
        std::vector<Val> out(signature.results.size());
        for (std::size_t i = 0; i < out.size(); ++i) out[i].type = signature.results[i];
        // While the host function runs, its thread is the active one, so a `Store::call` made from
        // inside nests on it. The previous value is put back on success and failure alike, before
        // the result is looked at.
        interp::Thread* outer = impl->active;
        impl->active = &thread;
        Outcome<void, CallError> done;
        // What the host function throws is turned into an error here, so it does not unwind
        // through the interpreter's frames.
        try {
          done = function(in, out);
        } catch (const std::exception& e) {
          done = Outcome<void, CallError>::failure(CallError{CallError::Kind::error, e.what()});
        } catch (...) {
          done = Outcome<void, CallError>::failure(CallError{CallError::Kind::error, "a host function failed"});
        }
        impl->active = outer;
        if (!done) return impl->fail(done.error(), trap);
        results.resize(signature.results.size());
        for (std::size_t i = 0; i < results.size() && i < out.size(); ++i) results[i] = to_wabt_value(out[i]);
        return wabt::Result::Ok;
      });
  impl_->kept.push_back(func);
  return {ExternKind::func, func.ref().index};
}

using Instantiated = Outcome<std::size_t, CallError>;

// Checks counts, sizes and import kinds before the instance is made, so a refusal leaves the
// store's instances and counters unchanged. Returns the index that `instance_export` takes;
// instances are not removed, so the index stays valid.
Instantiated Store::instantiate(const CompiledModule& module, const std::vector<Extern>& imports) {
  auto& impl = *impl_;
  const auto& data = module.data();
  const auto refuse = [](std::string text) {
    return Instantiated::failure(CallError{CallError::Kind::error, std::move(text)});
  };
  if (impl.instances.size() + 1 > k_max_instances)
    return refuse("it would make more than " + std::to_string(k_max_instances) + " instances");
  if (impl.tables + data.table_sizes.size() > k_max_tables)
    return refuse("it would make more than " + std::to_string(k_max_tables) + " tables");
  if (impl.memories + data.memory_pages.size() > k_max_memories)
    return refuse("it would make more than " + std::to_string(k_max_memories) + " memories");
  if (imports.size() != data.imports.size())
    return refuse("the module needs " + std::to_string(data.imports.size()) + " imports, not " +
                  std::to_string(imports.size()));
  for (auto size : data.table_sizes) {
    if (size > k_max_table_elements || !impl.limiter.table_growing(0, size))
      return refuse("a table of " + std::to_string(size) + " elements is more than it may have");
  }
  for (auto pages : data.memory_pages) {
    auto allowed = impl.limiter.memory_growing(0, pages * k_page);
    if (!allowed) return Instantiated::failure(CallError{CallError::Kind::error, allowed.error()});
    if (!*allowed) return refuse("a memory of " + std::to_string(pages * k_page) + " bytes is more than it may have");
  }
  // References go in by position: the module's own imports in their declared order, then the
  // engine's, just as `describe` found them.
  interp::RefVec refs;
  for (std::size_t i = 0; i < imports.size(); ++i) {
    if (imports[i].kind != data.imports[i].kind)
      return refuse("the import " + data.imports[i].module + " " + data.imports[i].name + " is of another kind");
    refs.push_back(interp::Ref(imports[i].handle));
  }
  for (const auto& p : data.private_imports) refs.push_back(impl.private_import(p));

  auto& module_ptr = impl.modules[&data];
  if (!module_ptr) module_ptr = interp::Module::New(impl.store, data.desc);
  interp::Trap::Ptr trap;
  interp::Instance::Ptr instance;
  // Goes through `run` because a start function executes module code, which needs the stack budget
  // and a place for its errors.
  const auto result = impl.run(
      [&](interp::Thread&, interp::Trap::Ptr* out) -> wabt::Result {
        try {
          instance = interp::Instance::Instantiate(impl.store, module_ptr.ref(), refs, out);
        } catch (const std::bad_alloc&) {
          *out = interp::Trap::New(impl.store, "out of memory while instantiating");
        }
        return instance ? wabt::Result::Ok : wabt::Result::Error;
      },
      &trap);
  if (wabt::Failed(result) || !instance) return Instantiated::failure(impl.error_of(trap));
  impl.instances.push_back(instance);
  impl.tables += data.table_sizes.size();
  impl.memories += data.memory_pages.size();
  return impl.instances.size() - 1;
}

std::optional<Extern> Store::instance_export(std::size_t instance, std::string_view name) const {
  if (instance >= impl_->instances.size()) return std::nullopt;
  const auto& inst = impl_->instances[instance];
  auto module = impl_->store.UnsafeGet<interp::Module>(inst->module());
  const auto& types = module->export_types();
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i].name == name) return Extern{to_extern_kind(types[i].type->kind), inst->exports()[i].index};
  }
  return std::nullopt;
}

using Called = Outcome<void, CallError>;

// Checks the handle, the number of values and their types before anything runs. `results` is
// written on success and left alone on failure.
Called Store::call(Extern function, const std::vector<Val>& params, std::vector<Val>& results) {
  auto& impl = *impl_;
  if (function.kind != ExternKind::func || !impl.store.Is<interp::Func>(interp::Ref(function.handle)))
    return Called::failure(CallError{CallError::Kind::error, "not a function"});
  auto func = impl.store.UnsafeGet<interp::Func>(interp::Ref(function.handle));
  const auto& type = func->type();
  if (params.size() != type.params.size())
    return Called::failure(CallError{CallError::Kind::error, "called with the wrong number of values"});
  interp::Values in;
  in.reserve(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (to_wabt_type(params[i].type) != type.params[i])
      return Called::failure(CallError{CallError::Kind::error, "called with a value of the wrong type"});
    in.push_back(to_wabt_value(params[i]));
  }
  interp::Values out;
  interp::Trap::Ptr trap;
  const auto result = impl.run(
      [&](interp::Thread& thread, interp::Trap::Ptr* t) -> wabt::Result {
        try {
          return func->Call(thread, in, out, t);
        } catch (const std::bad_alloc&) {
          *t = interp::Trap::New(impl.store, "out of memory");
          return wabt::Result::Error;
        }
      },
      &trap);
  if (wabt::Failed(result)) return Called::failure(impl.error_of(trap));
  results.resize(type.results.size());
  for (std::size_t i = 0; i < results.size() && i < out.size(); ++i)
    results[i] = from_wabt_value(type.results[i], out[i]);
  return {};
}

std::optional<FuncType> Store::function_type(Extern function) const {
  if (function.kind != ExternKind::func || !impl_->store.Is<interp::Func>(interp::Ref(function.handle)))
    return std::nullopt;
  auto func = impl_->store.UnsafeGet<interp::Func>(interp::Ref(function.handle));
  FuncType out;
  for (auto t : func->type().params) out.params.push_back(to_val_type(t));
  for (auto t : func->type().results) out.results.push_back(to_val_type(t));
  return out;
}

// The pointer reaches directly into the interpreter's memory and holds until that memory grows,
// which may move the bytes. Take it anew after anything that can run module code. A handle that is
// not a memory gives a null pointer and size zero.
std::pair<std::uint8_t*, std::size_t> Store::memory(Extern memory) {
  if (memory.kind != ExternKind::memory || !impl_->store.Is<interp::Memory>(interp::Ref(memory.handle)))
    return {nullptr, 0};
  auto mem = impl_->store.UnsafeGet<interp::Memory>(interp::Ref(memory.handle));
  return {mem->UnsafeData(), static_cast<std::size_t>(mem->ByteSize())};
}

}  // namespace morvik::wasm
