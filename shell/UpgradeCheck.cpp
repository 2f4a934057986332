/*
 * Runs one check for a newer version. It reads the server and install values from the machine's
 * settings, decides whether an unasked check is due, posts the form on a worker thread, and then
 * asks its questions on the calling thread. RunWorker ties this to uipump: the worker queues
 * status lines in Shared under its lock, and each pumping pass moves them to the view. Shared's
 * cancel flag is raised by the view, CancelRunning or the end of the wait, and is also handed to
 * the transfer. The file-level pointers let CancelRunning reach the check that Run has started.
 */
#include "shell/UpgradeCheck.h"

#include "shell/DiskFull.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "platform/net/HttpsTransfer.h"
#include "shell/UiPump.h"
#include "shell/UpgradeRules.h"
#include "shell/Util.h"

namespace {

std::string InstallKey(const std::string& product) { return "Software\\Brelvane\\" + product + "\\User"; }

// Empty when the key cannot be opened or the value is not there.
std::string InstallValue(const std::string& product, const std::string& name) {
  auto key = platform::reg::RegKey::Open(platform::reg::Hive::LocalMachine, InstallKey(product));
  if (!key) return {};
  return key->QueryString(name).value_or("");
}

// Longer than the transfer layer's own connection and answer limits: the request ends by those;
// this only bounds a transfer that never returns.
constexpr std::chrono::milliseconds kRequestDeadline = std::chrono::minutes(5);

// These point into the running check's Shared from the start of its request until Run ends. Both
// are set and cleared together, so CancelRunning tests only one.
std::atomic<bool>* g_runningCancel = nullptr;
std::atomic<bool>* g_runningAbandon = nullptr;
bool g_running = false;

}  // namespace

// Written by the worker and read on the calling thread only after RunWhilePumping has joined the
// worker.
struct ReplyResult {
  bool read = false;
  bool cancelled = false;
  bool timedOut = false;
  upgrade::Reply reply;
  std::string error;
};

struct CUpgradeCheck::Shared {
  std::atomic<bool> cancel{false};
  // Set once the program is going away: nothing more is asked.
  std::atomic<bool> abandoned{false};
  std::mutex lock;
  // Every change, in order: a fast transfer still shows each step it made.
  std::deque<std::pair<std::string, int>> statuses;
};

CUpgradeCheck::CUpgradeCheck(bool interactive, std::string product, WindowRef parent, UpgradeViewFactory view)
    : interactive_(interactive),
      product_(std::move(product)),
      parent_(parent ? parent : GetUiServices().MainWindow()),
      makeView_(std::move(view)),
      shared_(std::make_unique<Shared>()) {}

CUpgradeCheck::~CUpgradeCheck() { shared_->cancel = true; }

std::string CUpgradeCheck::ServerAddress(const std::string& product) { return InstallValue(product, "UpgradeServer"); }

// Abandon is set before cancel, so a Run that sees its wait cancelled already finds abandoned true
// and skips every prompt.
bool CUpgradeCheck::CancelRunning() {
  if (!g_runningCancel) return false;
  *g_runningAbandon = true;
  *g_runningCancel = true;
  return true;
}

bool CUpgradeCheck::IsRunning() { return g_running; }

// Called on the worker. A repeat of the last queued entry is dropped, and past 256 entries the
// oldest goes: ten "Downloading..." at 40 in a row are queued once.
void CUpgradeCheck::Status(const std::string& text, int percent) {
  std::lock_guard<std::mutex> g(shared_->lock);
  auto& q = shared_->statuses;
  if (!q.empty() && q.back().first == text && q.back().second == percent) return;
  if (q.size() >= 256) q.pop_front();
  q.emplace_back(text, percent);
}

uipump::End CUpgradeCheck::RunWorker(const std::function<void()>& job, std::chrono::milliseconds deadline) {
  // Takes the whole queue under the lock and talks to the view outside it, so the worker never
  // waits for the screen.
  auto forward = [this] {
    std::deque<std::pair<std::string, int>> pending;
    {
      std::lock_guard<std::mutex> g(shared_->lock);
      pending.swap(shared_->statuses);
    }
    if (view_)
      for (const auto& [text, percent] : pending) view_->SetStatus(text, percent);
  };
  uipump::Wait wait(deadline);
  wait.idle = true;
  wait.eachStep = forward;
  // Asked on the calling thread each pass; true for the view's Cancel or for the shared flag that
  // CancelRunning raises.
  wait.cancelRequested = [this] { return (view_ && view_->Cancelled()) || shared_->cancel; };
  const uipump::End end =
      uipump::RunWhilePumping([&](const std::atomic<bool>&) { job(); }, wait, [this] { shared_->cancel = true; });
  // A quitting program gets no more questions: Run, OfferUpgrade and DownloadUpgrade test
  // abandoned.
  if (end == uipump::End::Quitting) shared_->abandoned = true;
  return end;
}

void CUpgradeCheck::Run() {
  // One check at a time: a second one asked for while the first waits is not started.
  if (g_running) return;
  const std::string server = ServerAddress(product_);
  if (server.empty()) {
    if (interactive_)
      AfxMessageBox("No update server is set up for this installation, so no check can be made.",
                    MB_OK | MB_ICONINFORMATION);
    return;
  }
  const upgrade::LocalTime now = upgrade::Now();
  const upgrade::LocalTime last =
      upgrade::DecodeDate(platform::reg::GetProfileBinary("Settings", "LastUpdateCheck"));
  // An unasked check runs only when IsDue holds; a check the user asked for always runs.
  if (!interactive_ && !upgrade::IsDue(last, now)) return;
  // A settings write that fails is told once by the settings-file notice; the next start checks again.
  (void)platform::reg::WriteProfileBinary("Settings", "LastUpdateCheck", upgrade::EncodeDate(now));

  g_running = true;
  g_runningCancel = &shared_->cancel;
  g_runningAbandon = &shared_->abandoned;
  // Without a factory, or when it returns null, every view call below is skipped.
  if (makeView_) view_ = makeView_(product_, parent_);
  if (view_) view_->ShowView(interactive_);

  // The installation's id and version, read here: the worker only fetches.
  std::string pid, version;
  // Without the key, pid and version stay empty and no message is shown; each missing value gets
  // its own message. Both are cut to 64 characters.
  if (auto key = platform::reg::RegKey::Open(platform::reg::Hive::LocalMachine, InstallKey(product_))) {
    auto p = key->QueryString("PID");
    if (!p) AfxMessageBox("Error reading PID from registry", MB_OK | MB_ICONERROR);
    auto v = key->QueryString("Version");
    if (!v) AfxMessageBox("Error reading version from registry", MB_OK | MB_ICONERROR);
    pid = p.value_or("").substr(0, 64);
    version = v.value_or("").substr(0, 64);
  }
  std::string url = server;
  if (url.back() != '/') url += '/';
  url += "check-for-upgrade.php";

  ReplyResult result;
  Request(url, upgrade::FormBody(pid, version, product_), result);
  if (view_) {
    view_->SetStatus("Closing connection...", 100);
    view_->ShowView(false);
  }
  if (!shared_->abandoned) {
    // An unasked check that found nothing says nothing. A reply with code 2 or 3, and any reply
    // the user asked for, goes to OfferUpgrade.
    if (result.read && (interactive_ || result.reply.code != 1)) {
      OfferUpgrade(result);
    } else if (!result.read && interactive_) {
      // The weekly check stays silent; the user who asked learns why nothing came.
      if (result.timedOut || result.cancelled)
        AfxMessageBox("Request timed out. Please try again later.", MB_OK | MB_ICONINFORMATION);
      else
        AfxMessageBox("The check for updates failed:\n" + result.error, MB_OK | MB_ICONERROR);
    }
  }
  if (view_) view_->Close();
  view_.reset();
  // Asked only after the view is closed, and only when the program is not going away.
  if (!shared_->abandoned) AskAboutNewSongs();
  g_runningCancel = nullptr;
  g_runningAbandon = nullptr;
  g_running = false;
}

bool CUpgradeCheck::Request(const std::string& url, const std::string& form, ReplyResult& result) {
  // The address is checked before any thread starts; a non-https address ends with read false and
  // this error.
  if (!upgrade::IsHttpsUrl(url)) {
    result.error = "The upgrade server's address does not start with https://.";
    return false;
  }
  const std::string caFile = InstallValue(product_, "UpgradeCertificates");
  // Stage 0: not yet sent; 1 sent; 2 answering.
  auto stage = std::make_shared<std::atomic<int>>(0);
  const uipump::End end = RunWorker([this, url, form, caFile, stage, &result] {
    // All four steps are queued at once; the queue keeps each of them, so each reaches the view.
    Status("Opening connection...", 10);
    Status("Connecting to ZAV...", 20);
    Status("Compiling Request...", 30);
    Status("Sending Request...", 40);
    platform::net::Transfer t = platform::net::Post(url, form, caFile, shared_->cancel, [this, stage](int s) {
      stage->store(s);
      if (s == 1) Status("Waiting for Response...", 70);
      if (s == 2) Status("Checking Response...", 90);
    });
    // A cancel counts as cancelled only before the answer began (stage 2); a cancel while
    // answering leaves cancelled false.
    result.cancelled = t.cancelled && stage->load() < 2;
    result.timedOut = t.timedOut;
    if (t.ok) {
      result.read = true;
      result.reply = upgrade::ParseReply(t.body);
    } else {
      result.error = t.error;
    }
  }, kRequestDeadline);
  // A server that neither answers nor fails within the deadline has timed out.
  if (end == uipump::End::DeadlinePassed) {
    result.timedOut = true;
    result.read = false;
  }
  if (end == uipump::End::NotStarted) result.error = "No thread could be started for the request.";
  return result.read;
}

void CUpgradeCheck::OfferUpgrade(const ReplyResult& result) {
  const upgrade::Reply& reply = result.reply;
  // Code 1 only reaches here on a check the user asked for.
  if (reply.code == 1) {
    AfxMessageBox(reply.text.empty() ? "No new updates are currently available." : reply.text,
                  MB_OK | MB_ICONINFORMATION);
    return;
  }
  const std::string ignored = platform::reg::GetProfileString("Settings", "IgnoreUpgradesForVersion", "");
  // A version the user chose to hide is skipped only on unasked checks.
  if (!interactive_ && ignored == reply.version) return;
  PromptResult answer;
  // Each pass builds the prompt afresh. "Tell Me More" opens the page and shows the prompt again;
  // any other answer ends the loop.
  do {
    PromptRequest p;
    p.caption = product_ + " Upgrade available";
    p.text = reply.text;
    p.iconId = IDI_INFORMATION;
    // A page the browser is given must be a web page.
    if (!reply.url2.empty() && upgrade::IsWebUrl(reply.url2)) p.buttons.push_back({9, "Tell Me More"});
    if (!reply.url.empty()) p.buttons.push_back({6, reply.code == 2 ? "Download Now" : "Purchase Now"});
    p.buttons.push_back({1, "No, Thanks"});
    p.defaultButton = 1;
    p.escapeButton = 1;
    p.checkBoxText = "Hide this message for version " + reply.version;
    p.parent = parent_;
    answer = GetUiServices().Prompt(p);
    if (answer.button == 9) {
      platform::shell::OpenUrl(reply.url2);
    } else if (answer.button == 6) {
      const std::string ext = upgrade::DownloadExtension(reply.url);
      // A bad address is reported before anything opens; a .exe or .zip is downloaded, and any
      // other address is opened in the browser.
      if (const std::string problem = upgrade::OfferAddressProblem(reply.url); !problem.empty())
        AfxMessageBox(problem, MB_OK | MB_ICONERROR);
      else if (ext == ".exe" || ext == ".zip")
        DownloadUpgrade(reply.url);
      else
        platform::shell::OpenUrl(reply.url);
    }
  } while (answer.button == 9 && !shared_->abandoned);
  // A settings write that fails is told once by the settings-file notice.
  if (answer.checked) (void)platform::reg::WriteProfileString("Settings", "IgnoreUpgradesForVersion", reply.version);
}

void CUpgradeCheck::DownloadUpgrade(const std::string& url) {
  if (!upgrade::IsHttpsUrl(url)) {
    AfxMessageBox("The upgrade cannot be downloaded from this address:\n" + url, MB_OK | MB_ICONERROR);
    return;
  }
  // The save dialog comes from the view, so without one nothing is downloaded.
  if (!view_) return;
  const std::string folder = platform::fs::DownloadFolder();
  // Only proposed: the user may save anywhere, and a download that cannot be written says so.
  (void)platform::fs::CreateFolders(folder);
  const std::string path = view_->AskSaveFile(folder + upgrade::DownloadName(url));
  if (path.empty()) return;
  view_->ShowView(true);
  const std::string caFile = InstallValue(product_, "UpgradeCertificates");
  platform::net::Transfer t;
  const platform::net::DownloadLimits limits = downloadLimits_;
  // This bounds only a transfer that never returns: with a 30-minute total and a 2-minute stall
  // limit, the wait is 33 minutes.
  const std::chrono::milliseconds deadline = limits.total + limits.stall + std::chrono::minutes(1);
  // t is written on the worker and read only after RunWhilePumping has joined it.
  const uipump::End end = RunWorker([this, url, path, caFile, limits, &t] {
    Status("Downloading...", 0);
    t = platform::net::Download(
        url, path, caFile, shared_->cancel, [this](int percent) { Status("Downloading...", percent); }, limits);
  }, deadline);
  if (end == uipump::End::DeadlinePassed) {
    t.ok = false;
    t.cancelled = false;
    t.error = "The download took too long and was stopped.";
  }
  if (end == uipump::End::NotStarted) t.error = "No thread could be started for the download.";
  view_->ShowView(false);
  // The view is hidden first in every case; a quitting program then gets no message.
  if (shared_->abandoned) return;
  // The installer is saved and shown, never started from here: the user runs it once the program
  // has been closed.
  if (t.ok)
    AfxMessageBox("The " + product_ + " upgrade was saved as:\n" + path + "\n\nClose " + product_ +
                      " before you install it.",
                  MB_OK | MB_ICONINFORMATION);
  else if (!t.cancelled)
    AfxMessageBox("The upgrade could not be downloaded:\n" +
                      (t.fullDisk.empty() ? t.error : DiskFullText(t.fullDisk) + "\n\nThe download was stopped."),
                  MB_OK | MB_ICONERROR);
}

void CUpgradeCheck::AskAboutNewSongs() {
  // A stored 0 turns the question off; a missing value counts as 1.
  if (platform::reg::GetProfileInt("Default", "CheckForNewSongs", 1) == 0) return;
  PromptRequest p;
  p.caption = product_ + " - New Songs Available";
  p.text =
      "View the Hottest NEW Karaoke Songs!!\n\nEvery week, Corvane Karaoke produces\nnew songs for you to download.  "
      "If you\nwould like to see the new songs now,\nclick \"Show Me!\". Otherwise, click \"Later\".";
  p.iconId = IDI_INFORMATION;
  p.buttons = {{1, "Show Me!"}, {2, "Later"}};
  p.defaultButton = 1;
  p.escapeButton = 2;
  p.checkBoxText = "Do not ask me this again.";
  p.parent = parent_;
  const PromptResult answer = GetUiServices().Prompt(p);
  if (answer.button == 1) {
    std::string shop = platform::reg::GetProfileString("Settings", "SongShop", "https://www.brelvane.com/");
    if (!shop.empty() && shop.back() != '/') shop += '/';
    platform::shell::OpenUrl(shop + "new-songs.htm");
  }
  // A settings write that fails is told once by the settings-file notice.
  (void)platform::reg::WriteProfileInt("Default", "CheckForNewSongs", answer.checked ? 0 : 1);
}
