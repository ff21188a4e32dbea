/*
 * Stands in for a real sender in tests, answering each message from a script on a test clock.
 * start records the message, picks its answer from the script queue, the fallback, or LineGone
 * when the line is down, and schedules answer. answer settles the job, and an answer that drops
 * the line also ends every other open job. end stamps the time, builds the Outcome and emits done.
 * abandon empties open_, so answers still scheduled find nothing and return.
 */
#include "FakeSender.h"

namespace testsupport {

using varkul::sending::Sender;

// A window below 1 is raised to 1.
FakeSender::FakeSender(TestClock& clock, varkul::sending::SenderProfile profile, int window, int latencyMs)
    : Sender(std::move(profile)), clock_(clock), window_(std::max(1, window)), latency_(latencyMs)
{
}

void FakeSender::script(const QList<Answer>& answers, Answer then)
{
    script_.assign(answers.begin(), answers.end());
    then_ = then;
}

QStringList FakeSender::sentNumbers() const
{
    QStringList out;
    for (const Message& m : messages_)
        if (m.answeredAt >= 0 && m.answer == Answer::Sent)
            out << m.number;
    return out;
}

quint64 FakeSender::start(const QString& number, const QString& text)
{
    const quint64 job = ++jobs_;
    // answeredAt stays -1 until end runs; sentNumbers counts only messages past that point.
    Message m{number, text, clock_.now(), -1, Answer::Sent, settings_};
    if (!connected_) {
        m.answer = Answer::LineGone;
    } else if (!script_.empty()) {
        m.answer = script_.front();
        script_.pop_front();
    } else {
        m.answer = then_;
    }
    messages_.append(m);
    // The new message is the last in messages_, so its index is size minus one.
    open_[job] = int(messages_.size()) - 1;
    // A line that is down fails at once; any other answer comes after the latency.
    clock_.schedule(connected_ ? latency_ : 0, [this, job] { answer(job); });
    return job;
}

void FakeSender::answer(quint64 job)
{
    const auto it = open_.find(job);
    if (it == open_.end())
        return;  // ended already (the line went away, or the application quit)
    const Answer a = messages_[it->second].answer;
    if (a == Answer::LineGone || a == Answer::DiesHolding) {
        connected_ = false;
        end(job, a, true);
        // The other messages under way end with the line: given whole, they may have gone out.
        while (!open_.empty())
            end(open_.begin()->first, Answer::DiesHolding, true);
        return;
    }
    end(job, a, !connected_);
}

void FakeSender::end(quint64 job, Answer a, bool lineDown)
{
    const auto it = open_.find(job);
    if (it == open_.end())
        return;
    messages_[it->second].answeredAt = clock_.now();
    messages_[it->second].answer = a;
    open_.erase(it);
    Outcome o;
    o.job = job;
    // Sent gets a nonzero result from 1 to 255: job 254 gives 255, job 255 gives 1; anything else
    // gets 0.
    o.result = a == Answer::Sent ? int(job % 255) + 1 : 0;
    if (a == Answer::Sent)
        o.references = {o.result};
    o.unanswered = a == Answer::Unanswered || a == Answer::DiesHolding;
    o.silent = a == Answer::Silent;
    o.lineDown = lineDown;
    if (a == Answer::Refused)
        o.error = QStringLiteral("refused");
    emit done(o);
}

void FakeSender::abandon()
{
    quitting_ = true;
    open_.clear();
}

}  // namespace testsupport
