import { useEffect, useState } from "react";
import { downloadTestTemplate } from "../core/api";
import type { CatalogTest, Id } from "../core/contract";
import { saveWithNotice } from "../core/files";
import type { ScreenProps } from "../core/shell";
import { AssignCard } from "./AssignCard";
import {
  CatalogSection,
  NO_CATALOGUE_LINES,
  type CatalogueLines,
} from "./CatalogSection";
import { keptTestId, selectedCandidate } from "./rules";
import { ResultsTable, ScoreReport } from "./ScoreReport";
import { SolvedTestCard } from "./SolvedTestCard";
import "./assessments.css";

const NO_TESTS: CatalogTest[] = [];

/**
 * Where a recruiter hands out tests, collects and scores the solved
 * workbooks, answers the quick questionnaire and reads every result. The
 * screen holds the person and the test its sections share.
 */
export function TestsScreen({
  snapshot,
  refresh,
  initialCandidateId,
}: ScreenProps) {
  const candidates = snapshot.candidates;
  const catalog = snapshot.testCatalog ?? NO_TESTS;
  const [candidateId, setCandidateId] = useState<Id>(
    () => initialCandidateId ?? candidates[0]?.id ?? "",
  );
  const [testId, setTestId] = useState<Id>(() => catalog[0]?.id ?? "");
  const [catalogue, setCatalogue] = useState<CatalogueLines>(NO_CATALOGUE_LINES);
  const [answered, setAnswered] = useState<{ personId: Id; text: string } | null>(
    null,
  );

  useEffect(() => {
    if (initialCandidateId) setCandidateId(initialCandidateId);
  }, [initialCandidateId]);

  useEffect(() => {
    setTestId((id) => keptTestId(id, catalog));
  }, [catalog]);

  const candidate = selectedCandidate(candidates, candidateId);
  const test = catalog.find((t) => t.id === testId) ?? null;

  // A workbook handed to a person gives them an access code, which only a
  // fresh snapshot shows.
  async function handOut(testToHand: CatalogTest | null) {
    const forPerson = candidate?.id ?? "";
    await saveWithNotice(
      () =>
        downloadTestTemplate({
          testId: testToHand?.id ?? "",
          candidateId: forPerson,
        }),
      testToHand ? `${testToHand.name}.xlsx` : "Prueba.xlsx",
    );
    if (testToHand && forPerson) await refresh();
  }

  return (
    <div className="tv-as-screen">
      <CatalogSection
        catalog={catalog}
        testId={testId}
        onTestId={setTestId}
        lines={catalogue}
        onLines={setCatalogue}
        onHandOut={handOut}
        refresh={refresh}
      />
      <div className="tv-as-band tv-as-band--5-7">
        <div className="tv-as-stack tv-as-stack--wide">
          <SolvedTestCard
            candidates={candidates}
            candidate={candidate}
            onCandidate={setCandidateId}
            catalog={catalog}
            test={test}
            onTestId={setTestId}
            onHandOut={handOut}
            onRegistered={(status) => setCatalogue({ status, error: null })}
            refresh={refresh}
          />
          <AssignCard
            candidate={candidate}
            test={test}
            hrChiefName={snapshot.hrChiefName}
            onAnswered={(personId, text) => setAnswered({ personId, text })}
            refresh={refresh}
          />
        </div>
        <ScoreReport
          candidate={candidate}
          psychMessage={
            answered && answered.personId === candidate?.id ? answered.text : null
          }
        />
      </div>
      <ResultsTable
        candidates={candidates}
        selectedId={candidate?.id ?? null}
        onSelect={setCandidateId}
      />
    </div>
  );
}
