/*
 * Checks the command layer from the page's side. The tests cover the exact error text for each
 * kind of wrong or missing argument and confirm that texts are taken unchanged. They also check
 * that a call is answered at most once, even across a move, that spawned commands run on another
 * thread which owns the call, and that reply scripts name the right callback and replace invalid
 * UTF-8.
 */
#include "shell/invoke.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace lv::shell {
namespace {

using json = nlohmann::json;

// One recorded responder call: the success flag and the value it carried.
struct Answer {
  bool ok;
  json value;
};

InvokeCall make_call(json args, std::vector<Answer>* answers) {
  InvokeCall call;
  call.command = "update_wallpaper";
  call.args = std::move(args);
  // The vector must outlive the call. Each responder call appends one entry, so answers.size()
  // counts the answers actually sent.
  call.reply = ReplyOnce([answers](bool ok, json value) {
    answers->push_back({ok, std::move(value)});
  });
  return call;
}

TEST(CommandStringArgTest, ErrorTextTable) {
  struct Case {
    const char* args;
    const char* text;
  };
  // Each case pairs an args object with the full error text for key "url". A wrong-case key counts
  // as missing, and a whole float such as 2.0 gains ".0".
  const Case cases[] = {
      {R"({})",
       "invalid args `url` for command `update_wallpaper`: command update_wallpaper "
       "missing required key url"},
      {R"({"URL":"x"})",
       "invalid args `url` for command `update_wallpaper`: command "
       "update_wallpaper missing required key url"},
      {R"({"url":null})",
       "invalid args `url` for command `update_wallpaper`: invalid type: null, "
       "expected a string"},
      {R"({"url":true})",
       "invalid args `url` for command `update_wallpaper`: invalid type: "
       "boolean `true`, expected a string"},
      {R"({"url":false})",
       "invalid args `url` for command `update_wallpaper`: invalid type: "
       "boolean `false`, expected a string"},
      {R"({"url":5})",
       "invalid args `url` for command `update_wallpaper`: invalid type: integer "
       "`5`, expected a string"},
      {R"({"url":-5})",
       "invalid args `url` for command `update_wallpaper`: invalid type: integer "
       "`-5`, expected a string"},
      {R"({"url":1.5})",
       "invalid args `url` for command `update_wallpaper`: invalid type: "
       "floating point `1.5`, expected a string"},
      {R"({"url":2.0})",
       "invalid args `url` for command `update_wallpaper`: invalid type: "
       "floating point `2.0`, expected a string"},
      {R"({"url":1e21})",
       "invalid args `url` for command `update_wallpaper`: invalid type: "
       "floating point `1000000000000000000000.0`, expected a string"},
      {R"({"url":[]})",
       "invalid args `url` for command `update_wallpaper`: invalid type: "
       "sequence, expected a string"},
      {R"({"url":{"a":1}})",
       "invalid args `url` for command `update_wallpaper`: invalid type: map, "
       "expected a string"},
  };
  for (const Case& c : cases) {
    std::vector<Answer> answers;
    // The call's answer is never used here; only the ArgError that command_string_arg fills is
    // checked.
    InvokeCall call = make_call(json::parse(c.args), &answers);
    ArgError err;
    EXPECT_FALSE(command_string_arg(call, "update_wallpaper", "url", &err)) << c.args;
    EXPECT_EQ(to_invoke_error(err), c.text) << c.args;
  }
}

TEST(CommandStringArgTest, TakesTextsAsTheyAre) {
  // Empty text, surrounding spaces and non-ASCII text with a newline all come back unchanged, not
  // trimmed or refused.
  for (const char* text : {"", " https://a.test/x.jpg ", "中文\n"}) {
    std::vector<Answer> answers;
    // The other member "data" is a number and is ignored; only "url" is read.
    InvokeCall call = make_call(json{{"url", text}, {"data", 5}}, &answers);
    ArgError err;
    EXPECT_EQ(command_string_arg(call, "update_wallpaper", "url", &err), text);
  }
}

TEST(ReplyTest, ACallIsAnsweredAtMostOnce) {
  std::vector<Answer> answers;
  InvokeCall call = make_call(json::object(), &answers);
  reply_string(call, "first");
  // This reply and the next find the responder already taken, so they add nothing.
  reply_error_text(call, "second");
  reply_null(call);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok);
  EXPECT_EQ(answers[0].value, "first");

  // A moved-from call has no answer left to give; the moved-to one does.
  InvokeCall fresh = make_call(json::object(), &answers);
  InvokeCall moved = std::move(fresh);
  // The moved-from call sends nothing, so the count stays at 1 from the first part of the test.
  reply_null(fresh);
  EXPECT_EQ(answers.size(), 1u);
  reply_error_text(moved, "bad");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[1].ok);
  EXPECT_EQ(answers[1].value, "bad");
}

TEST(SpawnAsyncCommandTest, RunsOnAWorkerThreadThatOwnsTheCall) {
  // The future's get() returns only after set_value, which the task calls after both replies, so
  // reading answers afterwards is ordered after the task's writes.
  std::vector<Answer> answers;  // written by the task only, read after it ended
  std::promise<std::thread::id> ended;
  InvokeCall call = make_call(json{{"url", "x"}}, &answers);
  spawn_async_command(std::move(call), [&ended](InvokeCall owned) {
    ArgError err;
    reply_json(owned, command_string_arg(owned, "update_wallpaper", "url", &err).has_value());
    // The call was already answered with true, so this reply is dropped and the size check below
    // stays at 1.
    reply_json(owned, false);
    ended.set_value(std::this_thread::get_id());
  });
  // A different thread id shows that the body did not run on the calling thread.
  EXPECT_NE(ended.get_future().get(), std::this_thread::get_id());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].value, true);
}

TEST(ReplyScriptTest, CallsThePageFunctionOrWarns) {
  // The value holds a closing script tag and U+2028. The checks confirm that the JSON text appears
  // as to_script_json writes it, between the callback lookup and the warning.
  std::string script = reply_script(17, json{{"a", "</script>\u2028"}});
  EXPECT_NE(script.find("window[\"_17\"]"), std::string::npos);
  EXPECT_NE(script.find(R"({"a":"</script>)"), std::string::npos);
  EXPECT_NE(script.find("console.warn(\"[Lumivane] Couldn't find callback id 17 in window.\")"),
            std::string::npos);
  // Text that is not UTF-8 is replaced, never refused.
  EXPECT_EQ(to_script_json(json("a\xff")), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace lv::shell
