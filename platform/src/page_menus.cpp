/*
 * Serves the page-side menu commands. create validates a nested item list and stores it in menus_
 * under a fresh rid. popup hands a stored menu to the backend and answers the page with the chosen
 * id or null. close frees a menu and closes its window's menus while any popup of it is
 * unanswered. up_ counts unanswered popups per rid and is shared with each popup's callback, which
 * decrements the count when the backend answers; close reads it to find the window. All of this
 * runs on the main thread.
 */
#include "page_menus.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "platform/thread_check.hpp"

namespace platform {
namespace {

// Reads the optional popup position: absent or null gives no position; otherwise both x and y must
// be finite numbers, so {"x": 1} with no y is refused.
Result<std::optional<LogicalPosition>> at_arg(const Invoke& call) {
  auto value = optional_arg(call, "at");
  if (!value) return value.error();
  const Json* at = *value;
  if (at == nullptr) return std::optional<LogicalPosition>();
  if (!at->is_object()) return argument_error(call, "at", "expected { x, y } or null, got " + at->dump());
  LogicalPosition position;
  // target points into position, so each pass writes x or y in place.
  for (auto [key, target] : {std::pair{"x", &position.x}, std::pair{"y", &position.y}}) {
    auto it = at->find(key);
    if (it == at->end() || !it->is_number() || !std::isfinite(it->get<double>())) {
      return argument_error(call, "at", std::string("expected a finite number for ") + key + ", got " + at->dump());
    }
    *target = it->get<double>();
  }
  return std::optional<LogicalPosition>(position);
}

// Reads a list of page menu entries; `path` says where the list sits
// ("items", "items[2].items") for the error text.
class ItemReader {
 public:
  explicit ItemReader(const Invoke& call) : call_(call) {}

  // depth is 0 for the top list, and the check comes before any entry is read, so a list at depth
  // kMaxDepth + 1 fails even when it is empty.
  Result<std::vector<ContextMenuItem>> list(const Json& value, const std::string& path, std::size_t depth) {
    if (!value.is_array()) return problem(path + ": expected a list, got " + value.type_name());
    if (depth > PageMenus::kMaxDepth) {
      return problem(path + ": submenus nest deeper than " + std::to_string(PageMenus::kMaxDepth) + " levels");
    }
    std::vector<ContextMenuItem> items;
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      // count_ spans the whole tree, not one list, because entry recurses through this same
      // reader; each create builds a fresh ItemReader, which resets it.
      if (++count_ > PageMenus::kMaxEntries) {
        return problem("more than " + std::to_string(PageMenus::kMaxEntries) + " entries");
      }
      auto item = entry(value[i], path + "[" + std::to_string(i) + "]", depth);
      if (!item) return item.error();
      items.push_back(std::move(*item));
    }
    return items;
  }

 private:
  Error problem(const std::string& text) const { return argument_error(call_, "items", text); }

  Result<ContextMenuItem> entry(const Json& value, const std::string& path, std::size_t depth) {
    if (!value.is_object()) return problem(path + ": expected an object, got " + value.type_name());
    ContextMenuItem item;
    // Any object with an item key is a separator, and its other keys are ignored; only the value
    // "Separator" is accepted.
    if (auto kind = value.find("item"); kind != value.end()) {
      if (*kind != "Separator") return problem(path + ": unknown item kind " + kind->dump());
      item.separator = true;
      return item;
    }
    auto text = value.find("text");
    if (text == value.end()) return problem(path + ": missing text");
    if (!text->is_string()) return problem(path + ": text must be a string, got " + text->type_name());
    item.text = text->get<std::string>();
    // An absent or null enabled leaves ContextMenuItem's default in place.
    if (auto enabled = value.find("enabled"); enabled != value.end() && !enabled->is_null()) {
      if (!enabled->is_boolean()) return problem(path + ": enabled must be a boolean, got " + enabled->type_name());
      item.enabled = enabled->get<bool>();
    }
    // An entry with items is a submenu: it returns before the id is read, so it needs no id and
    // any id it has is ignored.
    if (auto sub = value.find("items"); sub != value.end()) {
      auto submenu = list(*sub, path + ".items", depth + 1);
      if (!submenu) return submenu.error();
      if (submenu->empty()) return problem(path + ".items: a submenu needs at least one entry");
      item.submenu = std::move(*submenu);
      return item;
    }
    auto id = value.find("id");
    if (id == value.end()) return problem(path + ": missing id");
    if (!id->is_string()) return problem(path + ": id must be a string, got " + id->type_name());
    item.id = id->get<std::string>();
    return item;
  }

  const Invoke& call_;
  std::size_t count_ = 0;
};

}  // namespace

bool PageMenus::handle(Backend& backend, std::string_view component, std::string_view command, Invoke& call) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (component == "menu" && command == "new") {
    create(call);
  } else if (component == "menu" && command == "popup") {
    popup(backend, call);
  } else if (component == "resources" && command == "close") {
    close(backend, call);
  } else {
    return false;
  }
  return true;
}

void PageMenus::create(Invoke& call) {
  auto value = optional_arg(call, "items");
  if (!value) return call.reply.reject(value.error().text);
  if (*value == nullptr) return call.reply.reject(argument_error(call, "items", "missing").text);
  // The list is validated in full before a rid is taken, so a refused list uses up no rid.
  auto items = ItemReader(call).list(**value, "items", 0);
  if (!items) return call.reply.reject(items.error().text);
  // rids start at 1 and only grow, so a closed rid is never handed out again.
  const auto rid = next_rid_++;
  menus_.emplace(rid, std::move(*items));
  call.reply.resolve(rid);
}

void PageMenus::popup(Backend& backend, Invoke& call) {
  auto rid = rid_arg(call);
  if (!rid) return call.reply.reject(rid.error().text);
  auto at = at_arg(call);
  if (!at) return call.reply.reject(at.error().text);
  auto menu = menus_.find(*rid);
  if (menu == menus_.end()) return call.reply.reject("no menu with rid " + std::to_string(*rid));
  // operator[] creates the entry on the first popup; count then tracks unanswered popups of the
  // same menu, so two popups followed by one answer leave 1.
  auto& up = (*up_)[*rid];
  up.window_label = call.window_label;
  ++up.count;
  // The reply answers once whatever the backend does; later answers drop.
  backend.popup_context_menu(call.window_label, menu->second, *at,
                             [reply = call.reply, up = up_, rid = *rid](std::optional<std::string> chosen) mutable {
                               PLATFORM_ASSERT_MAIN_THREAD();
                               // The entry goes when its last popup is answered, so close no
                               // longer sees the menu as up.
                               if (auto it = up->find(rid); it != up->end() && --it->second.count == 0) up->erase(it);
                               // No choice resolves to null, so the page can tell a dismissed menu
                               // from a chosen id.
                               if (chosen) reply.resolve(*chosen);
                               else reply.resolve(nullptr);
                             });
  // call.reply is left empty so that a later answer through call does nothing; the answer comes
  // from the callback instead.
  call.reply = Reply();
}

void PageMenus::close(Backend& backend, Invoke& call) {
  auto rid = rid_arg(call);
  if (!rid) return call.reply.reject(rid.error().text);
  // An unknown or already-freed rid is refused, so freeing a menu twice fails the second time.
  if (menus_.erase(*rid) == 0) return call.reply.reject("no resource with rid " + std::to_string(*rid));
  // A page frees a menu that is still up when what it belonged to is gone
  // (the page's view of it, its account): it must not stay up, nor choose.
  // One menu at a time holds a window's pointer, so its window's menus are
  // the ones to close.
  // A copy: a backend that answers the popup at once erases the entry.
  if (auto it = up_->find(*rid); it != up_->end()) {
    const std::string label = it->second.window_label;
    backend.close_context_menus(label);
  }
  // Resolves once the menus are closed, whether or not a popup was up.
  call.reply.resolve(nullptr);
}

}  // namespace platform
