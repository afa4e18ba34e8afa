#pragma once
// Steps several window tests take alike.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/fake_agent.hpp"
#include "testsupport/page.hpp"

namespace morvik::testing {

// Starts a fake Claude working in the checkout of the project's one repository from the Team room,
// and waits until the session is listed and its program runs. The failure names the step and what
// the page said.
inline ::testing::AssertionResult start_agent_from_team_room(Page& page, const FakeAgents& agents) {
  for (const char* selector :
       {"[data-room=team]", "[data-agent=claude]", "[data-isolation=checkout]", "[data-testid=start-button]"})
    if (!page.click(selector)) return ::testing::AssertionFailure() << selector << " never came";
  if (!page.eventually("return document.querySelectorAll('[data-testid=session-list] [role=option]').length === 1"))
    return ::testing::AssertionFailure() << "no session listed: " << page.text_of("[data-testid=start-said]");
  if (!agents.wait_for_run("claude")) return ::testing::AssertionFailure() << "the agent's program never ran";
  return ::testing::AssertionSuccess();
}

// Makes the project "Shop" holding `repository`, then starts a fake Claude in its checkout as
// `start_agent_from_team_room` does.
inline ::testing::AssertionResult start_agent_in_checkout(Page& page, const FakeAgents& agents,
                                                          const std::filesystem::path& repository) {
  if (page.invoke("project_create", {{"name", "Shop"}})[0] != "ok")
    return ::testing::AssertionFailure() << "project_create refused";
  if (const auto added = page.invoke("repository_add", {{"project", "Shop"}, {"path", repository.string()}});
      added[0] != "ok")
    return ::testing::AssertionFailure() << "repository_add: " << added.dump();
  return start_agent_from_team_room(page, agents);
}

// Starts a Claude Code helper in a worktree of its own of `repository`, its terminal 100 columns by
// 30 rows, with a channel for its screen as the interface gives one; ["ok", session] or ["err",
// sentence].
inline nlohmann::json start_helper_in_worktree(WebDriver& driver, const std::filesystem::path& repository) {
  return nlohmann::json::parse(
      driver.execute_async("const done = arguments[arguments.length - 1]; const b = window.__MORVIK__;"
                           "b.invoke('session_start', {request: arguments[0], onEvent: new b.Channel()})"
                           ".then((v) => done(['ok', v]), (e) => done(['err', e]));",
                           nlohmann::json::array({{{"repoPath", repository.string()},
                                                   {"agent", "claude"},
                                                   {"isolation", "worktree"},
                                                   {"cols", 100},
                                                   {"rows", 30}}})
                               .dump()));
}

// The labels of the buttons `selector` finds that begin with a lower-case letter, each as the person
// reads it: without the key that presses it (a `kbd` inside it). A button is named with a capital.
inline nlohmann::json lower_case_buttons(Page& page, const std::string& selector) {
  return page.run(
      "return [...document.querySelectorAll(arguments[0])].map((b) => {"
      "  const label = b.cloneNode(true); label.querySelectorAll('kbd').forEach((k) => k.remove());"
      "  return label.textContent.trim(); }).filter((t) => /^\\p{Ll}/u.test(t))",
      {selector});
}

// Each box within what `within` finds that scrolls yet cannot show its own first line whole (a
// terminal's screen, which draws its own lines, what is hidden, and pictures aside): "{box} scrolls
// within {h}px, under its first line of {h}px". A box's first line is its first row of words or
// controls: the words it holds first, else its first child, or, while that child only stacks boxes
// one under another, that child's first child.
inline nlohmann::json boxes_under_their_first_line(Page& page, const std::string& within) {
  return page.run(R"JS(
    const stacks = (e) => {
      const s = getComputedStyle(e);
      if (s.display === 'flex') return s.flexDirection.startsWith('column');
      return s.display === 'block' && [...e.childNodes].every((n) => n.nodeType === Node.ELEMENT_NODE ?
        /^(block|flex|grid|flow-root|list-item|table|none)$/.test(getComputedStyle(n).display) : !n.textContent.trim());
    };
    // Where the box's first line ends on the page; null when it holds nothing.
    const firstLineBottom = (box) => {
      const first = [...box.childNodes].find((n) => n.nodeType === Node.ELEMENT_NODE ||
        (n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== ''));
      if (!first) return null;
      if (first.nodeType === Node.TEXT_NODE) {
        const at = first.textContent.search(/\S/);
        const word = document.createRange();
        word.setStart(first, at);
        word.setEnd(first, at + 1);
        return word.getBoundingClientRect().bottom;
      }
      let line = first;
      while (line.firstElementChild && stacks(line)) line = line.firstElementChild;
      return line.getBoundingClientRect().bottom;
    };
    const faults = [];
    for (const box of document.querySelectorAll(arguments[0] + ' *')) {
      if (box.closest('.xterm, svg, option, [aria-hidden=true]') || getComputedStyle(box).visibility !== 'visible' ||
          !/auto|scroll/.test(getComputedStyle(box).overflowY) || box.scrollHeight <= box.clientHeight + 1)
        continue;
      const bottom = firstLineBottom(box);
      if (bottom === null) continue;
      // How far down the box's first line ends, scrolled to its top.
      const top = box.getBoundingClientRect().top + box.clientTop - box.scrollTop;
      const need = Math.round(bottom - top);
      if (box.clientHeight + 0.5 < need)
        faults.push((box.dataset.testid || box.className || box.tagName) + ' scrolls within ' + box.clientHeight +
          'px, under its first line of ' + need + 'px');
    }
    return faults;)JS",
                  {within});
}

// Each part of what `within` finds that runs past its foot, where it cuts what it holds: "{part}:
// past the foot". None for a box that lets what it holds run on.
inline nlohmann::json parts_past_its_foot(Page& page, const std::string& within) {
  return page.run(R"JS(
    const frame = document.querySelector(arguments[0]);
    if (!frame || getComputedStyle(frame).overflowY === 'visible') return [];
    const foot = frame.getBoundingClientRect().top + frame.clientTop + frame.clientHeight;
    return [...frame.children].filter((part) => part.getBoundingClientRect().bottom > foot + 0.5)
      .map((part) => (part.dataset.testid || part.className || part.tagName) + ': past the foot');)JS",
                  {within});
}

// Counts the page's frames in which the keyboard is on nothing (the page body) from now until
// `frames_on_nothing` reads the count.
inline void count_frames_on_nothing(Page& page) {
  page.run(R"JS(
    window.__framesOnNothing = 0;
    window.__countingNothing = true;
    const look = () => {
      if (!window.__countingNothing) return;
      if (!document.activeElement || document.activeElement === document.body) window.__framesOnNothing++;
      requestAnimationFrame(look);
    };
    requestAnimationFrame(look);)JS");
}

inline int frames_on_nothing(Page& page) {
  return page.run("window.__countingNothing = false; return window.__framesOnNothing ?? -1").get<int>();
}

}  // namespace morvik::testing
