import { describe, expect, it } from 'vitest';
import {
  type InboxCard, answersOf, canAnswerAsNote, canApprove, canKeep, canRetry, canTalk, clauseSaid, clauseSettlement,
  clauseText, keptWords, keyAction, openNewestFirst, pendingText, riskText, talkText, terminalNotes, toggled,
} from './inbox';

const card = (over: Partial<InboxCard>): InboxCard => ({
  id: 'q1', kind: 'question', rank: 4, fromSession: 's', fromLabel: 'Helper', about: 'shop', suggested: null,
  question: 'Go on?', detail: null, choices: [], options: [], risk: null, askedAt: 1, answer: null, answeredAt: null,
  answeredHow: null, byPerson: false, ...over,
});

describe('the inbox room', () => {
  it('lists open cards newest first and leaves answered ones out', () => {
    const cards = [card({ id: 'q1', askedAt: 5 }), card({ id: 'q3', askedAt: 9 }), card({ id: 'q2', askedAt: 9 }),
      card({ id: 'q4', askedAt: 10, answer: 'yes' })];
    expect(openNewestFirst(cards).map((c) => c.id)).toEqual(['q3', 'q2', 'q1']);
  });

  it("offers a menu's entries before the card's buttons, answering with the entry as written", () => {
    const menu = card({ kind: 'choice', choices: ['Yes', 'No, and say why'], options: [{ id: 'x', label: 'X' }] });
    expect(answersOf(menu).map((a) => [a.words, a.pressed])).toEqual([
      ['Yes', { kind: 'option', id: '1' }], ['No, and say why', { kind: 'option', id: '2' }]]);
    expect(answersOf(card({ options: [{ id: 'ok', label: 'Approve' }] }))[0].pressed).toEqual({ kind: 'option', id: 'ok' });
  });

  it('names an entry whose words go to the terminal by what the card gives, and says where the rest goes', () => {
    const fetch = card({ kind: 'choice', choices: ['Yes', "Yes, and don't ask again for example.com",
      'No, and tell Claude what to do differently'] });
    expect(answersOf(fetch).map((a) => [a.label, a.words])).toEqual([['Yes', 'Yes'],
      ["Yes, and don't ask again for example.com", "Yes, and don't ask again for example.com"],
      ['No', 'No, and tell Claude what to do differently']]);
    expect(terminalNotes(fetch)).toEqual(['After No, Claude waits in its own terminal to be told what to do differently.']);
    expect(terminalNotes(card({ kind: 'choice', choices: ['Yes', 'No, and say why'] }))).toEqual([]);
  });

  it('ticks the options of a menu of check boxes in its order and sends them with its own last answer', () => {
    const form = card({ kind: 'choice', choices: ['Sale', 'Hours', 'Prices'], submit: 'Submit' });
    expect(answersOf(form).map((a) => [a.label, a.role])).toEqual([
      ['Sale', 'tick'], ['Hours', 'tick'], ['Prices', 'tick'], ['Submit', 'send']]);
    expect(toggled(form, toggled(form, toggled(form, [], 'Prices'), 'Sale'), 'Prices')).toEqual(['Sale']);
    expect(toggled(form, ['Prices'], 'Sale')).toEqual(['Sale', 'Prices']);
  });

  it('words the risk line and reads the keys', () => {
    expect(riskText({ level: 'careful', why: 'Deletes folders', from: 'rm -rf b', partial: true }))
      .toBe('Careful: Deletes folders (rm -rf b). Only part of it could be read.');
    expect([keyAction('ArrowDown', 2, 3), keyAction('ArrowUp', 0, 3), keyAction('3', 0, 3), keyAction('d', 0, 1),
      keyAction('a', 0, 1), keyAction('x', 0, 1), keyAction('ArrowDown', 0, 0)])
      .toEqual([{ kind: 'move', to: 2 }, { kind: 'move', to: 0 }, { kind: 'answer', index: 2 }, { kind: 'decline' },
        { kind: 'approve' }, null, null]);
  });

  it('offers approving only for an open card that proposes something', () => {
    expect([card({}), card({ change: null, payload: null }), card({ change: { action: 'add' } }),
      card({ payload: { type: 'action' } }), card({ change: { action: 'add' }, answer: 'Approved: …' })].map(canApprove))
      .toEqual([false, false, true, true, false]);
  });

  it('offers talking through an open question and says with whom', () => {
    expect([card({}), card({ kind: 'choice' }), card({ answer: 'yes' })].map(canTalk)).toEqual([true, false, false]);
    expect(talkText(card({}))).toBeNull();
    expect(talkText(card({ talk: { session: 's2', label: 'Atlas · orchestrator', note: 'Helper has ended.' } })))
      .toBe('Talking it through with Atlas · orchestrator. Helper has ended.');
  });
});

describe('keeping an offered decision', () => {
  const words = { about: 'decision' as const, productSaid: 'said', now: 'Tabs.', why: 'habit', when: '', supersedes: '' };
  const offer = (c: Partial<InboxCard>): InboxCard => ({
    id: 'q1', kind: 'capture', rank: 1, fromSession: '', fromLabel: 'Helper', about: 'shop', suggested: null,
    question: 'Record this?', detail: null, choices: [], options: [], risk: null, askedAt: 1, answer: null,
    answeredAt: null, answeredHow: null, byPerson: false,
    capture: { repositoryPath: '/r', repositoryName: 'shop', capture: words }, ...c,
  });
  const pending = { id: 'D-004', status: 'locked', folder: '/r', written: [], reason: ' not on a branch. ', made: false, now: 'Tabs.', stranded: false };
  it('keeps an open offer, retries a written record, and leaves a stranded folder to its buttons', () => {
    expect([canKeep(offer({})), canRetry(offer({}))]).toEqual([true, false]);
    expect([canKeep(offer({ recordPending: pending })), canRetry(offer({ recordPending: pending }))]).toEqual([false, true]);
    expect(canRetry(offer({ recordPending: { ...pending, stranded: true } }))).toBe(false);
    expect(canKeep(offer({ answer: 'Recorded as D-004' }))).toBe(false);
    expect(canKeep(offer({ capture: null }))).toBe(false);
    expect(pendingText(pending)).toBe('D-004 is written in /r but not committed: not on a branch.');
    expect(keptWords(words, ' Tabs. ')).toBeNull();
    expect(keptWords(words, 'Tabs, width 4.')).toEqual({ ...words, now: 'Tabs, width 4.' });
  });

  it('settles dropped clauses: open, dropped, or kept as a decision of its own on another card', () => {
    const dropped = [{ clause: 'Prices in euros.' }, { clause: 'Two columns.', settled: 'drop' },
      { clause: 'No ads.', settled: 'companion:q12' }];
    const card = offer({ capture: { repositoryPath: '/r', repositoryName: 'shop', capture: words, dropped } });
    expect(dropped.map((d) => clauseText(clauseSettlement(d.settled)))).toEqual(
      ['— not settled yet.', '— dropped.', '— kept as its own decision, offered on q12.']);
    expect([0, 1, 2, 3].map((i) => clauseSaid(card, i))).toEqual(['"Prices in euros." is not settled now.',
      '"Two columns." is dropped with the change.', '"No ads." is offered as its own decision on q12.', '']);
    expect(clauseSettlement('companion:')).toEqual({ kind: 'companion', card: '' });
  });

  it('answers as not a decision only an open offer of one', () => {
    expect([offer({}), offer({ answer: 'Recorded' }), offer({ capture: null }), offer({ kind: 'question' })]
      .map(canAnswerAsNote)).toEqual([true, false, false, false]);
  });
});
