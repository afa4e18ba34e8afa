/*
 * Builds the input schemas of the orchestrator's tools and hands them out as one JSON object, from
 * tool name to schema, or as that object's text. A function in the unnamed namespace builds each
 * tool from the shared property builders, and its wording is part of the data, since it is dumped
 * together with the structure. Nested shapes used in several places come from the functions after
 * that namespace. orchestrator_tools() puts the tools in their final order, and
 * orchestrator_tools_text() keeps the dumped text, the only state here. A new tool needs both a
 * function and a line in orchestrator_tools().
 */
#include "orchestrator-api/tools/tool_list.hpp"

#include <nlohmann/json.hpp>

#include "orchestrator-api/tools/schema.hpp"

namespace morvik::orchestrator_api {
namespace {

// ---- Reading and question tools ----

Schema whats_new() {
  // A tool without input still gets a full object schema: the two empty lists give
  // `"properties":{}` and `"required":[]`, so a call sends `{}`. The `~` in the raw string's
  // delimiter lets a wording hold quotes and brackets in any order; without it, a closing bracket
  // followed by a quote would end the literal.
  return object_schema(
      R"~(Your mailbox: what happened in your reach since you last asked (helpers finished, stopped, waiting or landed; the person's messages and hand changes; questions answered), each event once. Call it first, at the start of every turn. Takes no input.)~",
      {}, {});
}

Schema person_focus() {
  return object_schema(
      R"~(Where the person is and what they are looking at: the space, project, repository, file, selection or element. Read it before you ask them anything. Takes no input.)~",
      {}, {});
}

Schema read_record() {
  // The enum sits on the items, not on the list, so `{"parts":["plan","queue"]}` names two parts
  // in one call and each entry is held to the eight words. The description of `parts` repeats
  // those words, so a new part has to be added in both places.
  return object_schema(
      R"~(Read the record through the brain: decisions in force with who decided them and why, grants, intent, open questions, the plan, the queue, what is real now, and what the IDE can do. Read it before you ask the person anything: what the record settles is never asked.)~",
      {{"parts",
        list_property(
            words_property({"decisions", "grants", "intent", "openQuestions", "plan", "queue", "reality", "features"},
                           "One part of the record."),
            R"~(The parts to read: decisions, grants, intent, openQuestions, plan, queue, reality, or features (what the IDE can do now, with its limits).)~")},
       {"project", project_property()},
       {"repository", repository_property()}},
      {"parts"});
}

Schema read_findings() {
  // `atLeast` takes its words from outcome_words_property(), as does the `outcome` of a finding in
  // report_review(), so the two tools cannot drift into different vocabularies. Only `project` is
  // required; a call without `repository` is about the whole project.
  return object_schema(
      R"~(Read the checks' findings for a project or one of its repositories, in the one outcome vocabulary. Never re-grade them: attention is not failure.)~",
      {{"project", project_property()},
       {"repository", repository_property()},
       {"atLeast", outcome_words_property(R"~(Only findings at or above this outcome.)~")}},
      {"project"});
}

// A call has to fit two layers: the outer object, which needs `project` and `question`, and
// exactly one branch of oneOf. `{"project":"service-bay","question":"stale"}` fits the `stale`
// branch alone. With `"question":"wouldFail"` the call needs `paths` too, because that branch
// lists it as required.
Schema query_state() {
  // Each word in the outer list has a branch of the same name, and the two must be changed
  // together: a word without a branch would fit none of them and could not be sent. The branches
  // do not forbid further keys, so it is the one-word enum on `question`, not the extra field,
  // that keeps a call from fitting two at once.
  return tagged_object(
      R"~(Ask the brain a question about the project's state. `question` says which, and its own field goes with it. Answers `not-yet-provided` until the brain serves it; "nothing recorded" is an answer.)~",
      {{"project", project_property()},
       {"repository", repository_property()},
       {"question", words_property({"governsFile", "stale", "changedSince", "wouldFail", "downstream", "dependsOn"},
                                   R"~(Which question.)~")}},
      {"project", "question"},
      {tagged_branch("question", "governsFile", "Which decisions govern this file?",
                     {{"path", text_property("The file, relative to the repository.")}}, {"path"}),
       tagged_branch("question", "stale", "Which records in the brain are stale?", {}, {}),
       tagged_branch("question", "changedSince", "What changed since a commit or checkpoint?",
                     {{"since", text_property("The commit or checkpoint to compare with.")}}, {"since"}),
       tagged_branch("question", "wouldFail", "Which checks would this edit make fail?",
                     {{"paths", text_list_property("The files the edit would change.")}}, {"paths"}),
       tagged_branch("question", "downstream", "What is reached from this, structurally?",
                     {{"of", text_property("The file or component to start from.")}}, {"of"}),
       tagged_branch("question", "dependsOn", "What depends on this component?",
                     {{"component", text_property("The component.")}}, {"component"})});
}

// Shared by ask_person() and open_question(), so both describe the check against the record in the
// same words. A view is enough, as it points at a literal that lives as long as the program, and
// the schema takes its own copy of the text.
constexpr std::string_view k_class =
    R"~(The class of choice the question is about (`booking hours`, `backend provider`). With it, the loop first checks whether the record already settles the question.)~";
// send_to_agent() writes the same sentence out for its own `terms`, so a change here reaches
// ask_person() and open_question() but not that tool.
constexpr std::string_view k_terms =
    R"~(Subject words, matched as whole words against the decisions in force and the person's own statements.)~";

// `options` decides the kind of question: with it the person picks a button, without it they
// answer in their own words. `suggested` and `basis` are required, so a question cannot be put
// without a proposed answer and a list of what that answer rests on.
Schema ask_person() {
  // Three wordings travel side by side. `question` is the required one; `guided` and `direct` may
  // be left out, and the required `line` inside them counts only when the object is sent. So
  // `"guided":{"means":"…"}` does not fit, while a call with no `guided` at all does. `means`
  // exists only in the guided wording, in step with the description of `direct`, which rules such
  // a line out.
  return object_schema(
      R"~(Put a question to the person in the rail, as a real question with buttons they tap. It never blocks: everything that does not depend on the answer carries on. Every question carries your suggested answer and what it rests on; the person can always let you decide. Give a class or terms so the loop first checks whether the record already settles it, and is refused with the answer if it does. Write both wordings yourself — your own reasoning decides how best to ask this person — and never write the buttons into the question's words.)~",
      {{"question",
        text_property(
            R"~(The question in plain words. This one is the record's wording: it is what the loop matches against what the person has already settled, and what is kept in the log. Give `guided` and `direct` as well for what they see on screen.)~")},
       {"guided",
        object_schema(
            R"~(The question in the simplest words, for someone in guided mode, plus one plain line of what it means. Write it as you would say it to someone who has never built software: no ids, no file paths, no jargon. Never write the buttons into the words: `[Yes]`, `(a)` or "reply a or b" is refused, because the options below ARE the buttons.)~",
            {{"line", text_property(R"~(The question itself, as simply as it can be put. One short line.)~")},
             {"means",
              text_property(
                  R"~(One plain line of what it means for them, in everyday terms. Left out when the line says everything.)~")}},
            {"line"})},
       {"direct",
        object_schema(
            R"~(The same question for someone in direct mode: terser and more precise, still understandable, and with no "what this means" line. Same refusals as the guided wording.)~",
            {{"line", text_property(R"~(The question, put tersely and precisely. One short line.)~")}}, {"line"})},
       {"options", answer_options_schema()},
       {"suggested",
        text_property(
            R"~(Your suggested answer: an option's id, or the words you suggest. Required on every question.)~")},
       {"basis", list_property(basis_schema(), R"~(What your suggestion rests on.)~")},
       {"forAgent",
        text_property(
            R"~(A helper waiting on the answer. It is told at once what to do meanwhile, and hears the answer too.)~")},
       {"meanwhile", text_property(R"~(What that helper does while it waits.)~")},
       {"project", project_property()},
       {"class", text_property(k_class)},
       {"terms", text_list_property(k_terms)},
       {"blocks",
        text_list_property(
            R"~(The plan items that must NOT be built while this is unanswered. Leave it out when nothing waits — then everything carries on, which is the usual case. Name an item here only when building it would mean guessing the answer, because work built on a guess has to be undone and the person was never told it rested on one. With `forAgent` and no `blocks`, that helper's own item is taken as waiting.)~")}},
      {"question", "suggested", "basis"});
}

// Close to ask_person(), but built round a value that is already in use. `default` is both what
// gets built and the suggested answer, so there is no `suggested` field, and `seam` is required to
// say where that value lives. `basis` is optional here and required there.
Schema open_question() {
  // There is no `blocks` and no `meanwhile` here. The question holds nothing up, and a helper
  // named in `forAgent` has its instruction fixed by the description: build the default behind the
  // seam and carry on.
  return object_schema(
      R"~(Ask the person without holding anything up: build the default behind one named seam now, and the question stays open in the rail, blocking nothing. The loop first checks whether the record already settles it. Never for money, publishing, deleting or signing up.)~",
      {{"question", text_property(R"~(The question, in plain words the person understands.)~")},
       {"seam",
        text_property(
            R"~(The one named place the value lives ("the monthly price"), so the answer changes that value and nothing else.)~")},
       {"default", text_property(R"~(The value built in now, which is also your suggested answer.)~")},
       {"options", answer_options_schema()},
       {"basis", list_property(basis_schema(), R"~(What the default rests on.)~")},
       {"class", text_property(k_class)},
       {"terms", text_list_property(k_terms)},
       {"project", project_property()},
       {"forAgent",
        text_property(
            R"~(A helper building it: told to build the default behind the seam and carry on. It hears the answer too.)~")}},
      {"question", "seam", "default"});
}

// ---- Helper and landing tools ----

Schema start_agent() {
  // `why` is required although it is shown only if the start becomes a proposal. The caller cannot
  // tell beforehand whether the call will start the helper or return a card, so the line has to
  // come with each call. `planItem` and `repository` may be left out.
  return object_schema(
      R"~(Start a specialist from the library on a plan item. Within the person's level and your reach it starts; outside it the call returns a proposal card for the person to tap; waiting on a cap, a pause or an open question it starts by itself once that clears.)~",
      {{"profile",
        text_property(
            R"~(The library profile's id (`back-end-builder`, `front-end-builder`, `designer`). Never a generic agent.)~")},
       {"project", project_property()},
       {"repository", repository_property()},
       {"planItem", text_property(R"~(The plan item it works on.)~")},
       {"why", text_property(R"~(One line saying why, shown on the card if the start becomes a proposal.)~")}},
      {"profile", "project", "why"});
}

Schema delegate() {
  // Unlike start_agent(), this has no project, repository or plan item. The running helper in
  // `parent` is the only tie to existing work, so it is required, and `task` says in words what is
  // to be done.
  return object_schema(R"~(Start a subagent from the library under a running helper.)~",
                       {{"parent", text_property(R"~(The running helper it works under.)~")},
                        {"profile", text_property(R"~(The library profile's id. Never a generic agent.)~")},
                        {"task", text_property(R"~(What it does, in plain words.)~")}},
                       {"parent", "profile", "task"});
}

Schema stop_agent() {
  // The schema checks only the shape of the input: two texts, both present. Who may stop which
  // helper, and when the person is asked, stands in the description, so a change to that rule is a
  // change of wording here and not of structure.
  return object_schema(
      R"~(Stop a helper: finished, idle too long, out of budget or going in circles. Only what you started; stopping asks the person unless their level lets you act.)~",
      {{"agent", text_property(R"~(The helper to stop.)~")}, {"reason", text_property(R"~(Why, in one plain line.)~")}},
      {"agent", "reason"});
}

// The word `agent` has two uses here. As a field it is the helper whose work moves; as a value of
// `to` it means another library agent, whose id then goes in `profile`.
// `{"agent":"h1","to":"space","note":"…","space":"build"}` fits the `space` branch alone, and
// without its `space` field it would fit none.
Schema move_agent() {
  // The destination fields are described only inside their branches, not among the outer
  // properties, so a reader of the schema sees each one next to the value of `to` that needs it.
  // `note` is required for every destination and therefore stands in the outer object.
  return tagged_object(
      R"~(Move a helper's work to another agent, vendor, account, repository or space. `to` says which, and its own field goes with it. Across accounts or vendors it is always the person's tap. Decisions travel word for word and open questions travel too.)~",
      {{"agent", text_property(R"~(The helper whose work moves.)~")},
       {"to", words_property({"agent", "vendor", "account", "repository", "space"}, R"~(Where the work goes.)~")},
       {"note", text_property(R"~(The handover note, which the person can edit. Never private reasoning.)~")}},
      {"agent", "to", "note"},
      {tagged_branch("to", "agent", "To another library agent.",
                     {{"profile", text_property("The library profile's id.")}}, {"profile"}),
       tagged_branch("to", "vendor", "To another vendor's app.",
                     {{"vendor", words_property({"claude", "codex", "gemini", "copilot", "shell"}, "The vendor.")}},
                     {"vendor"}),
       tagged_branch("to", "account", "To another of the person's accounts.",
                     {{"account", text_property("The account's name.")}}, {"account"}),
       tagged_branch("to", "repository", "To another repository of the project.",
                     {{"repository", text_property("The repository's id.")}}, {"repository"}),
       tagged_branch("to", "space", "To another space.",
                     {{"space", words_property({"talk", "design", "build", "code"}, "The space.")}}, {"space"})});
}

Schema request_landing() {
  // `agents` is a list, so one call, and the one approval it asks for, can cover several helpers.
  // The list is required but has no minimum length in the schema, so an empty one still fits its
  // shape.
  return object_schema(
      R"~(Ask the person to land work once the helpers have finished, their checks pass and nothing overlaps. The person approves once, in the rail; the loop lands provider first.)~",
      {{"project", project_property()},
       {"agents", text_list_property(R"~(The helpers whose work is ready to land.)~")}},
      {"project", "agents"});
}

// ---- Person's words and contracts ----

Schema record_grant() {
  // `words` and `saidIn` are required together here and in record_decision() and
  // record_supersession(): the exact quote and the message it came from are what tie a record to
  // the person. `constraint` is optional, and leaving it out is how a grant without a limit is
  // written.
  return object_schema(
      R"~(Record a grant the person stated in their own words: a class of choice they hand to you ("any backend is fine as long as it scales").)~",
      {{"words", text_property(R"~(The person's words that state the delegation, exactly.)~")},
       {"saidIn", text_property(R"~(The message they said it in.)~")},
       {"class", text_property(R"~(The class of choice it hands over (`backend provider`).)~")},
       {"project", project_property()},
       {"constraint", text_property(R"~(A limit they set on it ("as long as it scales"), if they gave one.)~")}},
      {"words", "saidIn", "class", "project"});
}

Schema record_decision() {
  // `why` and `when` are optional because the person may not have given them. Making `why`
  // required would press the caller to fill it in, which its description forbids; a missing field
  // is the way to say that no reason was given.
  return object_schema(
      R"~(Record a decision or constraint the person deliberately stated, in their words. Never a reason they did not give.)~",
      {{"words", text_property(R"~(Exactly what the person said.)~")},
       {"saidIn", text_property(R"~(The message they said it in.)~")},
       {"about", text_property(R"~(`constraint` or `decision`.)~")},
       {"project", project_property()},
       {"why", text_property(R"~(Their reason, only if they gave one. Never invented.)~")},
       {"when", text_property(R"~(When it applies, if they said.)~")}},
      {"words", "saidIn", "about", "project"});
}

Schema record_supersession() {
  // The id in `supersedes` is qualified, with the project in front of the colon as in
  // `service-bay:D-004`. `project` is a separate required field all the same, as in the other two
  // tools that record the person's words.
  return object_schema(
      R"~(Record that the person's newer statement supersedes a decision. The old record is kept, with its lineage; tell the person in one plain line.)~",
      {{"supersedes", text_property(R"~(The qualified id of the decision it replaces (`service-bay:D-004`).)~")},
       {"words", text_property(R"~(Exactly what the person said.)~")},
       {"saidIn", text_property(R"~(The message they said it in.)~")},
       {"project", project_property()},
       {"why", text_property(R"~(Their reason, only if they gave one. Never invented.)~")}},
      {"supersedes", "words", "saidIn", "project"});
}

Schema contract_states(std::string_view description) {
  // One list serves both contract tools. wait_on_contract() names the state an item needs and
  // report_contract() the state reached, and the two can be compared only while they use the same
  // words. The caller passes the description, so each tool can say what the state means there. The
  // word sent for a drafted contract is `draft`.
  return words_property({"draft", "acknowledged", "stub", "served"}, description);
}

Schema wait_on_contract() {
  // The required fields this tool has in common with report_contract() are `contract` and `state`.
  // Both describe the name as the one the contract's owner uses, so that a wait and a report speak
  // of the same contract; if one of those descriptions changes, the other should follow.
  // `repository` may be left out.
  return object_schema(
      R"~(A plan item waits on another repository's contract reaching a state. No helper starts on the item until it is reached.)~",
      {{"project", project_property()},
       {"item", text_property(R"~(The plan item that waits.)~")},
       {"contract", text_property(R"~(The contract, as its owner names it ("the bookings API").)~")},
       {"state", contract_states(R"~(The state the item needs it in: drafted, acknowledged, a stub, or served.)~")},
       {"repository", text_property(R"~(The repository, or lane, that serves it.)~")}},
      {"project", "item", "contract", "state"});
}

Schema report_contract() {
  // There is no `project` or `item` here, since a report is about the contract itself and not
  // about the items that wait on it. One report can thus matter to several waiting items without
  // naming them.
  return object_schema(
      R"~(Report a contract's state as it changes: drafted, acknowledged, a stub, or served. The plan items waiting on it read it, and those whose state is now reached may start. A repository's orchestrator reports what its own repository serves.)~",
      {{"contract", text_property(R"~(The contract, as its owner names it ("the bookings API").)~")},
       {"state", contract_states(R"~(Its state now: drafted, acknowledged, a stub, or served.)~")},
       {"repository",
        text_property(
            R"~(The repository, or lane, that serves it. A repository's orchestrator may leave it out: it is its own.)~")}},
      {"contract", "state"});
}

// ---- Messages ----

Schema send_to_agent() {
  // `onBehalf` turns a plain message into an answer given for the person. It may be left out as a
  // whole, but once sent it must hold `class` and `answer`: `"onBehalf":{"class":"booking hours"}`
  // alone does not fit. `agent` and `text` are needed in either case, so an answer still comes
  // with a message.
  return object_schema(
      R"~(Message a helper. It is held for the helper's next step, never typed into its turn, and never approves anything. Keep it short, with a record pointer.)~",
      {{"agent", text_property(R"~(The helper.)~")},
       {"text", text_property(R"~(The message.)~")},
       {"pointer", text_property(R"~(A pointer into the record it rests on (a plan item, a decision id).)~")},
       {"onBehalf",
        object_schema(
            R"~(Send it as the person's answer to the helper's choice, when the record covers it. The loop checks it first: covered, it goes as the person's answer, citing what it rests on; not covered, or an act that is the person's tap (landing, spending, publishing, deleting, signing up), it is refused.)~",
            {{"class", text_property(R"~(The class of choice it answers (`booking hours`).)~")},
             {"terms",
              text_list_property(
                  R"~(Subject words, matched as whole words against the decisions in force and the person's own statements.)~")},
             {"answer",
              text_property(R"~(The answer it gives, which the record must say ("the salon's opening hours").)~")}},
            {"class", "answer"})},
       {"report", up_report_schema()}},
      {"agent", "text"});
}

Schema send_to_orchestrator() {
  // `report` has the same shape as in send_to_agent(), from a new copy made by up_report_schema().
  // There is no `onBehalf`, so this tool has no field for speaking in the person's name. The
  // target is plain text, and its prefix tells the kind: `repo:service-bay/app` is a repository's
  // orchestrator, while `main` stands alone.
  return object_schema(
      R"~(Message another orchestrator: a contract, a question, or work that crosses repositories. It is held for its next step, never typed into its turn, and never approves anything. A repository's orchestrator messages its project's orchestrator and its sibling repositories' orchestrators; the project's orchestrator, the main orchestrator, the design orchestrator and its repositories'; the main orchestrator, any.)~",
      {{"orchestrator",
        text_property(
            R"~(The orchestrator's id: `main`, `project:<project>`, `design:<project>` or `repo:<project>/<repository>`.)~")},
       {"text", text_property(R"~(The message: short, in plain words.)~")},
       {"pointer",
        text_property(R"~(A pointer into the record it rests on (a contract, a plan item, a decision id).)~")},
       {"report", up_report_schema()}},
      {"orchestrator", "text"});
}

// ---- Panel and review reports ----

Schema report_panel() {
  // The nested shapes are built from the inside out: `source` goes into `entry`, and `entry`,
  // `change` and `artefact` go into the report returned at the end. They are handed on with
  // std::move, so none of these locals may be read after that point.
  Schema source = object_schema("A source a research-grounded lens fetched.",
                                {{"address", text_property(R"~(Its address.)~")},
                                 {"read", text_property(R"~(When it was read: an RFC 3339 instant or a date.)~")}},
                                {"address", "read"});
  // What an entry must hold depends on `said`. With `finding` it needs `finding` and `restsOn`,
  // and `sources` is optional. With `nothingDistinct` no further field is needed, so
  // `{"persona":"…","said":"nothingDistinct"}` is a whole entry and a lens with nothing to add is
  // still on record. The word `finding` is both a value of `said` and the name of the field with
  // the text.
  Schema entry = tagged_object(
      "One lens's entry: the persona and what it said. `said` is `finding` (with the finding and the element it rests "
      "on) or `nothingDistinct`.",
      {{"persona", text_property(R"~(The persona's library id.)~")},
       {"said", words_property({"finding", "nothingDistinct"}, R"~(What the lens said.)~")}},
      {"persona", "said"},
      {tagged_branch("said", "finding", "One distinct finding.",
                     {{"finding", text_property(R"~(The finding, in plain words.)~")},
                      {"restsOn", text_property(R"~(The exact element of the artefact it rests on.)~")},
                      {"sources",
                       list_property(std::move(source), R"~(The sources it fetched, for a research-grounded lens.)~")}},
                     {"finding", "restsOn"}),
       tagged_branch("said", "nothingDistinct", "Nothing distinct to add.", {}, {})});
  // A change has no rank field. Its place in the `synthesis` list is its rank, so whatever handles
  // the list has to keep its order. `from` and `conflict` are optional, and inside `conflict` only
  // `lenses` is required, which leaves room for a conflict with no winner named.
  Schema change =
      object_schema("One buildable change. The synthesis's order is its rank.",
                    {{"change", text_property(R"~(The change, in plain words.)~")},
                     {"why", text_property(R"~(Why.)~")},
                     {"from", text_list_property(R"~(The lenses whose findings it answers.)~")},
                     {"conflict", object_schema(R"~(Lenses that pull the change different ways, and which wins here.)~",
                                                {{"lenses", text_list_property(R"~(The lenses in conflict.)~")},
                                                 {"winner", text_property(R"~(The lens that wins here.)~")},
                                                 {"why", text_property(R"~(Why it wins.)~")}},
                                                {"lenses"})}},
                    {"change", "why"});
  // The tag has the same name as the report field that holds this object, so the word appears
  // twice: `"artefact":{"artefact":"file","path":"…"}`. `screenshot` and `file` both ask for
  // `path`, so that field alone could not tell them apart; the one-word tag does.
  Schema artefact = tagged_object(
      R"~(What the panel judged: the actual current artefact, never the idea in the abstract. `artefact` says which kind.)~",
      {{"artefact", words_property({"screenshot", "url", "file"}, R"~(The kind of artefact.)~")}}, {"artefact"},
      {tagged_branch("artefact", "screenshot", "A screenshot.", {{"path", text_property("The screenshot's path.")}},
                     {"path"}),
       tagged_branch("artefact", "url", "A running page.",
                     {{"address", text_property("A dev server's address, or the live page.")}}, {"address"}),
       tagged_branch("artefact", "file", "A file: the real copy, a draft, a design note.",
                     {{"path", text_property("The file's path.")}}, {"path"})});
  // The whole report sits under one required key, and `entries` and `synthesis` are required
  // inside it. The limit of five changes is given in the wording only: the builders write no
  // bounds, so a list of six still fits the schema.
  return object_schema(
      R"~(The panel convenor hands back its panel's report. The loop checks it against the method before anyone sees it: accepted, the build starts against its synthesis; refused, each refusal says what to do and nothing builds. Only the panel convenor calls it.)~",
      {{"report",
        object_schema(
            R"~(The panel's report: the artefact, one entry per lens convened, and the ranked synthesis of at most five changes.)~",
            {{"artefact", std::move(artefact)},
             {"entries", list_property(std::move(entry), R"~(One entry per lens convened.)~")},
             {"synthesis", list_property(std::move(change), R"~(The ranked changes, at most five.)~")}},
            {"entries", "synthesis"})}},
      {"report"});
}

Schema report_review() {
  // `id` is described as made from the check, the rule, the subject and the place, so a finding
  // whose `summary` is reworded keeps its identity. `outcome` offers all six shared words; the
  // narrowing to three for a review stands in the description. `path` is optional.
  Schema finding = object_schema(
      "One typed finding, with its evidence.",
      {{"id",
        text_property(R"~(Its stable identity: the check, the rule, the subject and the place, never the wording.)~")},
       {"code", text_property(R"~(The rule's code.)~")},
       {"outcome",
        outcome_words_property(
            R"~(How it reads, in the one outcome vocabulary. A review grades note, attention or blocking.)~")},
       {"path", text_property(R"~(The file it is about, relative to the repository.)~")},
       {"summary", text_property(R"~(What is wrong, in one plain sentence.)~")},
       {"evidence",
        text_list_property(
            R"~(What shows it: the lines, the output, the place. A review's finding needs at least one.)~")}},
      {"id", "code", "outcome", "summary"});
  // `findings` is required even when there are none: a review with nothing to report sends
  // `{"findings":[]}`, which is a statement, whereas a call that leaves the key out does not fit.
  return object_schema(
      R"~(The second-opinion reviewer hands back its findings on another vendor's change. They become one more check on the change, read with its other checks before it lands. Only the second-opinion reviewer calls it.)~",
      {{"findings", list_property(std::move(finding),
                                  R"~(Each finding, typed, with its evidence; graded note, attention or blocking.)~")}},
      {"findings"});
}

// ---- Measurement and shared resources ----

Schema record_observation() {
  // `method` is required and `number` is not: a result may have no figure, but it has to say how
  // it was reached. `number` is text, so `3.20` keeps its last zero, and a missing figure is a
  // missing field and not 0. `supersedes` points at an earlier observation and is sent only for a
  // correction.
  return object_schema(
      R"~(Record something you MEASURED: what you measured, the number, and how. Use it whenever a number of yours would otherwise exist only in this conversation — a timing, a memory figure, a count, a size. It is not a decision and not a grant: it informs and never binds, and it is never the person's words. Record only what you measured, never what you conclude from it.)~",
      {{"what", text_property(R"~(What you measured, in plain words ("a warm check of the orchestrator crate").)~")},
       {"number",
        text_property(
            R"~(The figure, as text so nothing is rounded or coerced — and OPTIONAL. Leave it out when there is no figure: "four accounts tried, none established" is a finding with no number, and recording it as 0 would be a lie about a thing nobody counted. What a measurement cannot do without is its method.)~")},
       {"unit",
        text_property(R"~(Its unit: seconds, MB, tests. Leave it out only when the number counts the obvious.)~")},
       {"method",
        text_property(
            R"~(REQUIRED. How you measured it, exactly enough that someone else could repeat it and disagree with you — the command, the flags, how often you sampled. A measurement without its method is an assertion: this programme once rationed a machine for an afternoon on a number that turned out to measure a configuration setting rather than a cache, and only the method made that findable.)~")},
       {"project", project_property()},
       {"repository", repository_property()},
       {"supersedes",
        text_property(
            R"~(The id of an earlier observation this one corrects. The old one is kept, so a rule overturned by better evidence leaves a trail.)~")}},
      {"what", "method"});
}

Schema resource_holds() {
  // Only `resource` and `holder` are required. `shape` is optional and so is each field in it, as
  // its empty required list shows, so a holder can give just the part it knows:
  // `"shape":{"units":114,"warm":false}` fits. A missing `warm` means not known, which is
  // different from false. `units` and `minutes` are integers, while `expected` is text, because it
  // must also carry how the figure was reached and which phase it covers.
  return object_schema(R"~(GRANT a shared resource by recording that a party holds it. Refused if someone ELSE already holds it — the loop will not record two holders of one thing — in which case you are told who has it, since when, and whether its lease has run out, and the party you named is recorded as waiting. Restating a hold the same party already has is fine and refreshes its lease. Record that a party holds a shared resource — the compile slot, a lock, a remote. You grant; the loop only records, so that it can tell a waiting lane from an idle one and report a blocker instead of asking the person about it. Say this whenever you would otherwise say it in a message.)~",
                       {{"resource", text_property(R"~(The resource, as the programme names it (`rust-compile`).)~")},
                        {"holder", text_property(R"~(Who holds it: an orchestrator's id, or a helper's.)~")},
                        {"shape", object_schema(R"~(What the job IS, not only what it costs. Peak cost rises with the work done and the shape is knowable before you start, so a holding that records "114 crates, cold" can be re-derived later; one that records only a number becomes folklore the moment the machine changes.)~",
                                                {{"what",
                                                  text_property(
                                                      R"~(What you are doing with it, in plain words ("the workspace test suite").)~")},
                                                 {"units",
                                                  integer_property(
                                                      R"~(How many units of work — crates, files, cases. The thing the cost rises with.)~")},
                                                 {"unit", text_property(R"~(What those units are ("crates").)~")},
                                                 {"warm",
                                                  boolean_property(
                                                      R"~(Whether it starts from a warm cache. This is the one thing that explained every figure this programme could not otherwise explain, so say it if you know it.)~")},
                                                 {"expected",
                                                  text_property(
                                                      R"~(What you expect it to cost, how you arrived at that, AND WHICH PHASE IT COVERS — never a bare number. "3,250 MB peak for the compile, the maximum ever observed at 114 crates cold" is useful; "3,250 MB" is not. Say the phase because `units` and `warm` predict the COMPILE and nothing here predicts the TEST RUN, which is the longer and more expensive phase — a figure that does not name its phase gets read as covering both, and a passing suite was once aborted that way.)~")},
                                                 {"minutes", integer_property(
                                                                 R"~(How long the holder expects to need it in minutes — the lease, covering THE WHOLE HOLD. SIZE IT AGAINST THE TEST PHASE, NOT THE COMPILE: for `cargo test` the compile is the short part, and a measured 273-second run recompiled one crate and spent the other 270 seconds, peaking higher than the compile did, with no compiler running at all. A lease tuned to a compile expires mid-suite and reports a working holder as possibly dead, which invites a break nobody should make. A holding past its lease is REPORTED so a person can decide; it is never freed automatically. Leave it out when you do not know: a guessed duration is folklore.)~")}},
                                                {})}},
                       {"resource", "holder"});
}

Schema resource_released() {
  // `quiet` may be left out, but once sent it must hold `since` and `method`; only `seconds` is
  // optional inside it. So `{"resource":"rust-compile"}` is a complete release that states intent
  // alone, and adding `"quiet":{"since":"…"}` without a method makes the call fail to fit.
  return object_schema(
      R"~(Record that a shared resource is free. Saying it twice is not an error, and a holder may release what it holds. SAY WHAT YOU OBSERVED IF YOU CAN: "I release the slot" and "I have stopped and the machine has been quiet since" are different claims, and only the second is the one the next party needs. A release WITHOUT an observation is reported as intent rather than behaviour, which is accurate and weaker — a release was once declared truthfully here and the releasing party compiled three more times, because it was still iterating and its declaration was true when it was made.)~",
      {{"resource", text_property(R"~(The resource that is now free.)~")},
       {"quiet",
        object_schema(
            R"~(What you OBSERVED about the machine, beside what you intend. A declaration says nobody means to start and goes stale the instant after it is written; an observation over a window says nobody WAS running and cannot go stale, but cannot see intent. Both are carried because they fail in opposite directions.)~",
            {{"since",
              text_property(
                  R"~(Since when it was observed quiet — the instant the window began. Never a prediction.)~")},
             {"method",
              text_property(
                  R"~(REQUIRED when you send an observation at all, for the same reason `record_observation` requires a method: without it this is an assertion wearing a measurement's clothes, and a single sample reads identically to a sustained one. Say how many samples, how far apart, and what you watched — a compiler-only check reports CLEAR in the middle of a live test run, because `cargo test` spends most of its wall-clock with no compiler alive.)~")},
             {"seconds",
              integer_property(
                  R"~(How long the window was. A window shorter than the thing it is meant to detect is not a window: a short `cargo test -p` finishes in about twenty seconds, so a six-second check inside that gap reads CLEAR and is wrong in the only direction that costs anything.)~")}},
            {"since", "method"})}},
      {"resource"});
}

Schema wait_for_resource() {
  // The resource is plain text here and in resource_holds(), resource_released() and break_hold(),
  // with no list of allowed names in the schema. The four calls speak of the same thing only if
  // the parties spell the name alike.
  return object_schema(
      R"~(Say that you are waiting for a shared resource, and be told what is known about it: who holds it and since when, or that nobody is recorded as holding it. You are recorded as waiting, which means the rounds you spend waiting are NOT counted against you. IT DOES NOT GIVE YOU THE RESOURCE, even when nobody holds it — only the person or the orchestrator who can see every claimant decides that, and they say so with `resource_holds`. "Nobody holds it" is information, not permission.)~",
      {{"resource", text_property(R"~(The resource you are waiting for.)~")}}, {"resource"});
}

Schema break_hold() {
  // Both fields are required. resource_released() asks for no reason, but here a hold is ended by
  // someone other than its holder, so `why` has to come with the call. There is no field for who
  // breaks the hold.
  return object_schema(
      R"~(Break a holding that belongs to someone else, when its holder has evidently stopped — a lane that crashed mid-job, say. Use it only when you mean it: it is recorded with your name and your reason, and the resource becomes free for whoever you grant it to next. A holding whose lease has run out is REPORTED as past its lease and is never freed automatically, because an expired lease is not evidence the holder is gone.)~",
      {{"resource", text_property(R"~(The resource whose holding you are breaking.)~")},
       {"why",
        text_property(
            R"~(REQUIRED. Why you are breaking it, in plain words — "held 60 min against a 15 min lease; no output since". Breaking a hold without a stated reason is an assertion, and the next person to wonder why the slot changed hands has nothing to read.)~")}},
      {"resource", "why"});
}

// ---- Status report and the talk seat ----

Schema one_text(std::string_view description, std::string_view key, std::string_view text) {
  // `key` is used twice, as the name of the single property and as the only required name, so
  // one_text("Why.", "why", "…") asks for an object such as `{"why":"…"}`. The explicit
  // std::string is needed because Property stores one, and a view does not turn into a string by
  // itself inside a braced list.
  return object_schema(description, {{std::string(key), text_property(text)}}, {key});
}

Schema report() {
  // All four fields are required, so a run with nothing skipped says `"skipped":0` and a reader
  // never has to guess whether a count was zero or forgotten.
  Schema ran = object_schema("The result.",
                             {{"passed", integer_property("How many passed.")},
                              {"failed", integer_property("How many failed. Any failure refuses `done`.")},
                              {"skipped", integer_property("How many were skipped.")},
                              {"command", text_property("The command you ran.")}},
                             {"passed", "failed", "skipped", "command"});
  // These branches have no tag; the required key tells them apart.
  // `{"nothingToTest":{"reason":"…"}}` fits the second alone, while an object with a complete
  // `ran` and a complete `unknown` fits two, which oneOf rejects. `unknown` holds an object with
  // `why` here, unlike the plain text that known_or_unknown() puts under the same key.
  Schema tests =
      choice(R"~(Your tests, as you ran them: exactly one of these.)~",
             {object_schema("You ran them.", {{"ran", std::move(ran)}}, {"ran"}),
              object_schema("There is nothing to test.",
                            {{"nothingToTest", one_text("Why.", "reason", "Why there is nothing to test. Required.")}},
                            {"nothingToTest"}),
              object_schema("Not known.", {{"unknown", one_text("Why.", "why", "Why it isn't known.")}}, {"unknown"})});
  // Only `branch` is required, since it applies both to another worktree and to another branch.
  // `worktree` and `commit` are sent when there is one to name.
  Schema also = object_schema("Another worktree or branch you act on.",
                              {{"worktree", text_property(R"~(Its folder, when it is another worktree.)~")},
                               {"branch", text_property(R"~(The branch.)~")},
                               {"commit", text_property(R"~(The commit you put there, if you put one.)~")}},
                              {"branch"});
  // Each entry stands for one output, told by its single key, as in `{"file":"…"}`. A folder and a
  // file go in as two entries, because one object with both keys would fit two branches and oneOf
  // would reject it.
  Schema output = choice("One thing you produced outside git.",
                         {one_text("A folder.", "folder", "Its path."), one_text("A file.", "file", "Its path."),
                          one_text("What you learned.", "findings", "A one-line title; the body stays in your chat.")});
  Schema task =
      object_schema("The task you are on.",
                    {{"title", text_property(R"~(A few words, citing the plan item or card where there is one.)~")},
                     {"readOnly", boolean_property(R"~(Reading or planning, with nothing to commit.)~")}},
                    {"title"});
  // Seven fields are required, and `task`, `branch`, `commit` and `pushed` are wrapped so that a
  // gap must be declared with its reason: `"commit":{"unknown":"nothing committed yet"}`.
  // `"pushed":{"known":false}` is therefore a different answer from not knowing. `tests` is not
  // wrapped, as it has an `unknown` branch of its own. Links between fields, such as `blocked`
  // needing `blocking`, are given in the descriptions and not in the structure.
  return object_schema(
      R"~(Report your state to your orchestrator, in fixed fields: send this instead of a status in prose, which stays in your own chat. Every field is known or unknown with its reason, never guessed. `done` needs its proof: your commit on your branch, and your tests passing or nothing to test and why; otherwise it is refused, and you report `blocked` or `waiting` with the failures in your line. A value that is checked and found false (a commit that isn't on its branch) is refused too.)~",
      {{"state",
        words_property(
            {"working", "waiting", "blocked", "done", "stopped"},
            R"~(Where you stand. `waiting` needs `blocking` or `waitingOn`; `blocked` needs `blocking`; `stopped` needs a line saying why.)~")},
       {"task", known_or_unknown(std::move(task), "The task you are on.")},
       {"branch", known_or_unknown(text_property("The branch name."), "The branch your work is on.")},
       {"commit", known_or_unknown(text_property("The commit id."), "Your last commit on that branch.")},
       {"pushed",
        known_or_unknown(
            boolean_property("Pushed or not."),
            R"~(Whether that commit is on the remote. It is checked; if it can't be confirmed it is kept as unknown.)~")},
       {"tests", std::move(tests)},
       {"files", text_list_property(R"~(The paths you are about to change, declared BEFORE you edit them.)~")},
       {"also", list_property(std::move(also), R"~(Other worktrees or branches you act on, beyond your own.)~")},
       {"outputs", list_property(std::move(output), R"~(What you produced outside git: folders, files, findings.)~")},
       {"blocking", object_schema(R"~(The question you can't go on without. Leave it out when there is none.)~",
                                  {{"question", text_property(R"~(The question, in plain words.)~")},
                                   {"personsCall", boolean_property(R"~(Only the person can answer it.)~")},
                                   {"proposed", text_property(R"~(Your proposed answer. Required.)~")}},
                                  {"question", "proposed"})},
       {"waitingOn", text_property(R"~(A named resource you wait for: the compile slot, a lock, a remote.)~")},
       {"needsPerson", boolean_property(R"~(The person is needed. True whenever `blocking` is the person's call.)~")},
       {"line", text_property(R"~(One line, plain words, at most 160 characters.)~")}},
      {"state", "task", "branch", "commit", "pushed", "tests", "line"});
}

Schema talk_status() {
  // Nothing is required, so `{}` is a valid call and asks about the caller's own seat; adding
  // `seat` turns the same call to another one.
  return object_schema(
      R"~(Your seat's status in one line, made by code: how its helpers stand (working, waiting and on what, blocked, stalled), whether anything needs the person, and what is at a limit. Read it instead of asking helpers how they are.)~",
      {{"seat", text_property(R"~(Another seat's status, by its orchestrator id. Leave it out for your own.)~")}}, {});
}

// `item` is for a second call about a row written earlier, when its route has to be named.
// `project`, `what`, `why` and `for` are required in that call too, because the schema does not
// treat the two cases differently.
Schema add_task() {
  // The route in `for` is a bare choice, so the list of kinds is simply the set of branches and
  // there is no outer word list to keep in step. `{"kind":"theLoopChooses"}` is complete as it
  // stands; `{"kind":"newHelper","role":"designer"}` is too, since `repository` is optional there,
  // but without `role` it would fit no branch.
  return object_schema(
      R"~(Write what should be done as a task: a plan row the loop picks up and routes from your menu. You have no tool that reaches a helper; this is how what you want done reaches one. Nothing you write is authorised by you: the row waits for the person's tap, or a grant, as any plan does.)~",
      {{"project", text_property(R"~(The project.)~")},
       {"what", text_property(R"~(What, in a few plain words.)~")},
       {"why", text_property(R"~(Why, in the person's terms.)~")},
       {"restsOn", text_list_property(R"~(The decisions it rests on, by id.)~")},
       {"for",
        choice(R"~(Who the task is for, from your routing menu (the live map). A route that isn't on it is refused.)~",
               {tagged_branch("kind", "theLoopChooses", "The loop chooses, as it routes the person's own requests.", {},
                              {}),
                tagged_branch("kind", "orchestrator", "An orchestrator on your menu.",
                              {{"seat", text_property("Its orchestrator id.")}}, {"seat"}),
                tagged_branch("kind", "helper", "A helper already working, on your menu.",
                              {{"agent", text_property("Its agent id.")}}, {"agent"}),
                tagged_branch("kind", "newHelper", "A new helper of a role on your menu.",
                              {{"role", text_property("The role (a library profile id).")},
                               {"repository", text_property("The repository it works in, where it is one.")}},
                              {"role"})})},
       {"reference",
        text_property(
            R"~(The person's message it comes from (`talk:…#m…`), if it does. Cited, never taken as authorising.)~")},
       {"item",
        text_property(R"~(A row you wrote before, to route now, when the loop asked you to name its route.)~")}},
      {"project", "what", "why", "for"});
}

Schema helper_prose() {
  // `askedIn` is required, so a read always names the message it relies on. For `last`, the most
  // of 10 and the default of 3 are in the wording alone; the structure says only that it is an
  // integer.
  return object_schema(
      R"~(Read a helper's own words, kept by the loop, ONLY when the person asks for them. Cite the person's message that asked; without it the read is refused. It costs what it returns, and says how much.)~",
      {{"agent", text_property(R"~(The helper's agent id.)~")},
       {"askedIn", text_property(R"~(The person's message to you that asked for it (`talk:…#m…`).)~")},
       {"last", integer_property(R"~(The most recent this many messages, at most 10. Default 3.)~")}},
      {"agent", "askedIn"});
}

// One kind of the report going one tier up: `kind` first, then its own required texts.
Schema up_report_branch(std::string_view kind, std::vector<Property> own) {
  // A new list is filled next to `required` so that both come out in the same order. For `block`,
  // with its own `what` and `proposed`, both read kind, what, proposed.
  std::vector<Property> properties;
  // The enum holds this branch's word alone, and that is what separates the branches of
  // up_report_schema(): `block` and `machineProblem`, for example, have the same field names and
  // would otherwise both fit the same object.
  properties.emplace_back("kind", words_property({kind}, "What kind of report this is."));
  // Kept as a JSON array because object_schema() takes its required names as an initializer_list,
  // which cannot be filled in a loop.
  Schema required = Schema::array({"kind"});
  for (auto& property : own) {
    // The name has to be copied out before the next line moves the property away; after the move
    // its content could no longer be relied on.
    required.push_back(property.first);
    properties.push_back(std::move(property));
  }
  // The joined description is a temporary string, but object_schema() copies it into the JSON
  // before this statement ends, so passing it as a view is sound.
  Schema node = object_schema("A `" + std::string(kind) + "` report.", std::move(properties), {});
  // object_schema() has already written an empty "required", so this replaces the value and the
  // key keeps its place after "properties".
  node["required"] = std::move(required);
  return node;
}

}  // namespace

// `{"id":"text","label":"Text me"}` is a whole option, as `consequence` may be left out. The
// `suggested` field of ask_person() can name an option by its id, so a label can be reworded
// without changing which answer is suggested. The schema does not check that ids differ within one
// list.
Schema answer_options_schema() {
  return list_property(
      object_schema(
          "One answer the person can tap.",
          {{"id", text_property(R"~(A short id for the option (`text`, `email`).)~")},
           {"label",
            text_property(
                R"~(The button, as the person reads it: two to four plain words. Never brackets, never a letter or number to type.)~")},
           {"consequence",
            text_property(
                R"~(What choosing it means (hosting, cost, data, complexity), in plain words. Shown under its button in guided mode; in direct mode it waits for "Why?".)~")}},
          {"id", "label"}),
      "The answers the person can tap. Leave it out for an open answer in their own words.");
}

// All three fields are required: the kind, where it is found and the exact words, so that a basis
// can be looked up and compared. The enum lists the kinds in the same order as the description,
// which is the order of weight, so a new kind belongs at its rank in both.
Schema basis_schema() {
  return object_schema(
      "What a suggestion or a default rests on. Never invent one: quote the words exactly.",
      {{"kind",
        words_property(
            {"personStatement", "decision", "grant", "intentDocument", "corpus"},
            R"~(What it is, in the order the loop weighs them: the person's own newest statement, a recorded decision, a grant the person gave, their intent documents, or the rest of the record.)~")},
       {"reference",
        text_property(
            R"~(Where it is: a qualified record id (`service-bay:D-004`), a document path with its line (`intent/BRIEF.md:42`), or the message it was said in.)~")},
       {"words", text_property(R"~(The words it rests on, quoted exactly.)~")}},
      {"kind", "reference", "words"});
}

// Both message tools offer this as an optional `report`. Each branch requires all of its own
// texts, so the rule that a block needs a proposed answer is part of the structure:
// `{"kind":"block","what":"…"}` fits no branch, and adding `"proposed":"…"` makes it fit.
Schema up_report_schema() {
  // Pairs a name with a text field, so that each branch below can be read as a plain list of names
  // and descriptions.
  const auto text = [](std::string_view name, std::string_view description) {
    return Property{std::string(name), text_property(description)};
  };
  // Used by four of the nine kinds, as `proposed` below is by three, so the request for proof or
  // for an answer reads the same wherever it is made.
  constexpr std::string_view evidence = "What shows it: a commit, a test run, a check.";
  constexpr std::string_view proposed = "Your proposed answer: never pass something up without one.";
  // The field names differ by kind: `decision` carries its suggestion in `recommendation`, while
  // `block`, `machineProblem` and `question` carry it in `proposed`. Code that reads a report
  // therefore has to look at `kind` first.
  return choice(
      "Optional. A typed report going one tier up, checked by the loop before the message is held: a block, a "
      "question or a decision needs a proposed answer, and work reported done needs its evidence. Leave it out for a "
      "plain message.",
      {up_report_branch("decision",
                        {text("question", "The person's decision."), text("recommendation", "Your recommendation.")}),
       up_report_branch("releaseReady", {text("evidence", evidence)}),
       up_report_branch("block", {text("what", "What is blocked."), text("proposed", proposed)}),
       up_report_branch("finished", {text("evidence", evidence)}),
       up_report_branch("stopped", {text("why", "Why it stopped for good.")}),
       up_report_branch("machineProblem", {text("what", "The machine problem."), text("proposed", proposed)}),
       up_report_branch("milestone", {text("what", "The milestone."), text("evidence", evidence)}),
       up_report_branch("done", {text("evidence", evidence)}),
       up_report_branch("question", {text("question", "The question."), text("proposed", proposed)})});
}

// Makes a missing value something that must be explained. `{"known":"main"}` fits the first branch
// and `{"unknown":"not made yet"}` the second. An object with neither key fits none, and one with
// both, each well formed, fits two; oneOf refuses either case.
Schema known_or_unknown(Schema inner, std::string_view description) {
  // `inner` keeps its own description inside the `known` branch, while `description` goes on the
  // choice as a whole. That is why report() passes two texts for a field, one for the value and
  // one for the question it answers.
  return choice(description, {object_schema("Known.", {{"known", std::move(inner)}}, {"known"}),
                              object_schema("Not known, and why.", {{"unknown", text_property("Why it isn't known.")}},
                                            {"unknown"})});
}

// Builds all thirty schemas anew on each call, and the caller owns the result. The order of the
// lines is the order in the dumped text, because ordered_json keeps its keys as they were added.
// It is not the order of the functions above: `open_question` comes after `report_review`, for
// example. Moving a line changes the text but no tool's schema.
Schema orchestrator_tools() {
  Schema tools = Schema::object();
  // Each name may appear once only. Assigning to a name already present would replace its schema
  // without an error and leave it in its first position, so one tool would quietly vanish.
  tools["whats_new"] = whats_new();
  tools["person_focus"] = person_focus();
  tools["read_record"] = read_record();
  tools["read_findings"] = read_findings();
  tools["query_state"] = query_state();
  tools["ask_person"] = ask_person();
  tools["start_agent"] = start_agent();
  tools["delegate"] = delegate();
  tools["stop_agent"] = stop_agent();
  tools["move_agent"] = move_agent();
  tools["request_landing"] = request_landing();
  tools["record_grant"] = record_grant();
  tools["record_decision"] = record_decision();
  tools["record_supersession"] = record_supersession();
  tools["send_to_agent"] = send_to_agent();
  tools["report_panel"] = report_panel();
  tools["report_review"] = report_review();
  tools["open_question"] = open_question();
  tools["wait_on_contract"] = wait_on_contract();
  tools["send_to_orchestrator"] = send_to_orchestrator();
  tools["report_contract"] = report_contract();
  tools["record_observation"] = record_observation();
  tools["resource_holds"] = resource_holds();
  tools["resource_released"] = resource_released();
  tools["wait_for_resource"] = wait_for_resource();
  tools["break_hold"] = break_hold();
  tools["report"] = report();
  tools["talk_status"] = talk_status();
  tools["add_task"] = add_task();
  tools["helper_prose"] = helper_prose();
  return tools;
}

// For callers that need the text and not the tree. The work of building and dumping is done on the
// first call, and later calls return the same string.
const std::string& orchestrator_tools_text() {
  // The language guarantees a single initialisation even if several threads arrive here first
  // together. dump() with no arguments writes the compact form on one line and keeps characters
  // such as the long dashes in the wordings as UTF-8. It throws if a string is not valid UTF-8;
  // nothing is stored then, and the next call tries again.
  static const std::string text = orchestrator_tools().dump();
  // The reference stays valid until static objects are destroyed at program exit, so a caller may
  // hold it or a view into it without a copy.
  return text;
}

}  // namespace morvik::orchestrator_api
