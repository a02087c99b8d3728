#include "Update/Actions/Foundation/Action.h"

#include <utility>

Action::Action(zm::String name) : alerts_(std::make_shared<AlertQueue>()), name_(std::move(name)) {}

// A worker that still holds the queue keeps it; what it posts afterwards
// goes with it.
Action::~Action() { alerts_->Clear(); }

double Action::GetProgress() { return 0.0; }

bool Action::Start() { return true; }

void Action::Stop() {}

void Action::OnRun() {}

void Action::Step() {
  if (!started_) {
    if (!Start()) {
      Stop();
      return;
    }
    started_ = true;
  }
  OnRun();
  if (IsDone()) {
    Stop();
    started_ = false;
  }
}
