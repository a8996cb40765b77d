import type { Candidate, Snapshot } from "../contract";

export function makeSnapshot(overrides: Partial<Snapshot> = {}): Snapshot {
  return {
    companyName: "Minera Andina S.A.",
    hrChiefName: "Rosa Huamán",
    currentUser: { fullName: "Rosa Huamán", jobTitle: "Jefa de RR.HH." },
    settings: {
      companyName: "Minera Andina S.A.",
      aiEnabled: true,
      aiConfigured: true,
      aiModel: "modelo-1",
      aiFallbackModels: [],
      aiPreapproveThreshold: 70,
    },
    aiQueue: {
      aiEnabled: true,
      queued: 0,
      processing: 0,
      errors: 0,
      sinIa: 0,
      pausedUntil: null,
      model: "modelo-1",
    },
    kpis: {
      totalVacancies: 0,
      filledVacancies: 0,
      remainingVacancies: 0,
      coveragePercent: 0,
      preselectedOrHired: 0,
      aiAgreementRate: 0,
      avgProcessDays: 0,
      totalProposalsSent: 0,
      topBoardName: "",
      topBoardCandidates: 0,
      totalCandidates: 0,
      psychCompletedCount: 0,
    },
    candidates: [],
    positions: [],
    jobNeeds: [],
    jobBoards: [],
    blockedCvFiles: [],
    testCatalog: [],
    aiConversations: [],
    ...overrides,
  };
}

export function makeCandidate(overrides: Partial<Candidate> = {}): Candidate {
  return {
    id: "c1",
    personId: "p1",
    fullName: "Luis Mamani",
    positionId: "pos1",
    targetRoleTitle: "Operador de pala",
    sourceBoardId: "b1",
    sourceBoardName: "Bumeran",
    createdAt: "2025-01-05T12:00:00Z",
    decision: "Pendiente de revisión",
    aiStatus: "En cola",
    psychEvaluation: {
      status: "Enviada",
      accessCode: "ABC123",
      testBatteryName: "Batería operativa",
      scores: null,
      averageScore: 0,
      aptitudeLevel: "",
      aiPsychObservation: "",
    },
    cvMissing: false,
    ...overrides,
  };
}
